// `TermQuery`: the documents whose field holds one term, scored with BM25.
// The leaf that parsed words, the file search's folder flag and boolean
// queries are built from.
#pragma once

#include <memory>
#include <string>

#include "index_engine/query/query.h"
#include "index_engine/schema/field_options.h"
#include "index_engine/schema/term.h"

namespace korvane {

class TermQuery final : public Query {
 public:
  TermQuery(Term term, IndexRecordOption index_record_option)
      : term_(std::move(term)), index_record_option_(index_record_option) {}

  const Term& term() const { return term_; }
  IndexRecordOption index_record_option() const { return index_record_option_; }

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<TermQuery>(term_, index_record_option_); }
  // "TermQuery(" + the term's debug text + ")".
  std::string debug() const override { return "TermQuery(" + term_.debug() + ")"; }
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
  void query_terms(std::map<Term, bool>& terms) const override { terms.insert_or_assign(term_, false); }

 private:
  Term term_;
  IndexRecordOption index_record_option_;
};

}  // namespace korvane
