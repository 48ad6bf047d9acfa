/*
 * Compiles the query by handing its term and record option to `TermWeight::build`, then returns
 * the result as a plain `Weight`.
 */
#include "index_engine/query/term_query.h"

#include "index_engine/query/term_weight.h"

namespace korvane {

Result<std::unique_ptr<Weight>> TermQuery::weight(const Searcher& searcher, bool scoring_enabled) const {
  auto weight = TermWeight::build(searcher, term_, index_record_option_, scoring_enabled);
  if (!weight) return std::unexpected(weight.error());
  return std::unique_ptr<Weight>(std::move(*weight));
}

}  // namespace korvane
