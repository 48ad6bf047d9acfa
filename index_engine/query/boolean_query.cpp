#include "index_engine/query/boolean_query.h"

#include "common/debug_text.h"
#include "index_engine/query/boolean_weight.h"

namespace korvane {

std::unique_ptr<Query> BooleanQuery::clone_query() const {
  std::vector<Clause> copies;
  copies.reserve(subqueries_.size());
  for (const auto& [occur, query] : subqueries_) copies.emplace_back(occur, query->clone_query());
  return std::make_unique<BooleanQuery>(std::move(copies));
}

std::string BooleanQuery::debug() const {
  std::vector<std::string> clauses;
  for (const auto& [occur, query] : subqueries_) {
    clauses.push_back("(" + std::string(occur_debug_name(occur)) + ", " + query->debug() + ")");
  }
  return quelto::common::DebugStruct("BooleanQuery").field("subqueries", quelto::common::debug_list(clauses)).finish();
}

Result<std::unique_ptr<Weight>> BooleanQuery::weight(const Searcher& searcher, bool scoring_enabled) const {
  std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights;
  weights.reserve(subqueries_.size());
  for (const auto& [occur, query] : subqueries_) {
    auto weight = query->weight(searcher, scoring_enabled);
    if (!weight) return std::unexpected(weight.error());
    weights.emplace_back(occur, std::move(*weight));
  }
  return std::unique_ptr<Weight>(std::make_unique<BooleanWeight>(std::move(weights), scoring_enabled));
}

void BooleanQuery::query_terms(std::map<Term, bool>& terms) const {
  for (const auto& [occur, query] : subqueries_) query->query_terms(terms);
}

}  // namespace korvane
