// `PhraseQuery`: the documents in which terms of one field occur at given
// relative positions, scored with BM25 taking the number of phrase
// occurrences as the term frequency. Needs a field indexed with positions.
// Every phrase is matched exactly (`slop` is carried but always 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index_engine/query/query.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/term.h"

namespace korvane {

class PhraseQuery final : public Query {
 public:
  using PhraseTerm = std::pair<uint64_t, Term>;

  // Sorts the terms by offset (stable). Fewer than two terms, or terms of
  // several fields, break the caller's contract: `std::logic_error` "A
  // phrase query is required to have strictly more than one term." or "All
  // terms from a phrase query must belong to the same field".
  static PhraseQuery new_with_offset(std::vector<PhraseTerm> terms);

  Field field() const { return field_; }
  const std::vector<PhraseTerm>& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<PhraseQuery>(*this); }
  // PhraseQuery { field: Field(0), phrase_terms: [(0, Term(...)), ...], slop: 0 }
  std::string debug() const override;
  // A field without positions fails with `SchemaError` "Applied phrase query
  // on field \"name\", which does not have positions indexed".
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
  // Every phrase term, with positions needed.
  void query_terms(std::map<Term, bool>& terms) const override;

 private:
  PhraseQuery(Field field, std::vector<PhraseTerm> phrase_terms)
      : field_(field), phrase_terms_(std::move(phrase_terms)) {}

  Field field_;
  std::vector<PhraseTerm> phrase_terms_;
  uint32_t slop_ = 0;
};

}  // namespace korvane
