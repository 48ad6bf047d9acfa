/*
 * Builds a phrase query from (offset, term) pairs and compiles it for a searcher. Construction
 * sorts the pairs and holds them to one field, which lets `weight` check a single schema entry
 * before it gathers BM25 statistics and hands the pairs to `PhraseWeight`. Broken construction
 * throws, while schema and statistics failures come back as error results.
 */
#include "index_engine/query/phrase_query.h"

#include <algorithm>
#include <stdexcept>

#include "common/debug_text.h"
#include "index_engine/core/searcher.h"
#include "index_engine/query/phrase_weight.h"

namespace korvane {

PhraseQuery PhraseQuery::new_with_offset(std::vector<PhraseTerm> terms) {
  if (terms.size() < 2) throw std::logic_error("A phrase query is required to have strictly more than one term.");
  // Offsets need not be consecutive: (3, b), (0, a) becomes (0, a), (3, b), which asks for b three
  // positions after a. Terms at the same offset keep the order they were given in.
  std::stable_sort(terms.begin(), terms.end(), [](const PhraseTerm& a, const PhraseTerm& b) { return a.first < b.first; });
  const Field field = terms.front().second.field();
  for (const auto& [offset, term] : terms) {
    if (term.field() != field) throw std::logic_error("All terms from a phrase query must belong to the same field");
  }
  return PhraseQuery(field, std::move(terms));
}

std::string PhraseQuery::debug() const {
  std::vector<std::string> terms;
  for (const auto& [offset, term] : phrase_terms_) terms.push_back("(" + std::to_string(offset) + ", " + term.debug() + ")");
  return quelto::common::DebugStruct("PhraseQuery")
      .field("field", field_.debug())
      .field("phrase_terms", quelto::common::debug_list(terms))
      .field("slop", std::to_string(slop_))
      .finish();
}

Result<std::unique_ptr<Weight>> PhraseQuery::weight(const Searcher& searcher, bool scoring_enabled) const {
  const FieldEntry& entry = searcher.schema().get_field_entry(field_);
  const FieldType& type = entry.field_type();
  const bool text_like = type.tag() == FieldTypeTag::Str || type.tag() == FieldTypeTag::JsonObject;
  // The record option is read only for text and JSON fields, since the test stops at the first
  // failing half.
  if (!text_like || type.index_record_option() != IndexRecordOption::Position) {
    return std::unexpected(EngineError::schema_error("Applied phrase query on field " +
                                                     quelto::common::debug_quote(entry.name()) +
                                                     ", which does not have positions indexed"));
  }
  std::vector<Term> terms;
  // Offsets are dropped but repeats are kept, so a term used twice in the phrase is passed twice.
  for (const auto& [offset, term] : phrase_terms_) terms.push_back(term);
  auto bm25 = Bm25Weight::for_terms(searcher, terms);
  if (!bm25) return std::unexpected(bm25.error());
  return std::unique_ptr<Weight>(std::make_unique<PhraseWeight>(phrase_terms_, std::move(*bm25), scoring_enabled, slop_));
}

void PhraseQuery::query_terms(std::map<Term, bool>& terms) const {
  // A plain insert would leave a false set earlier by another query in place, and the need for
  // positions would be lost.
  for (const auto& [offset, term] : phrase_terms_) terms.insert_or_assign(term, true);
}

}  // namespace korvane
