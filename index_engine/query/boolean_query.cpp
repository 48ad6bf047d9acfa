#include "index_engine/query/boolean_query.h"

#include "common/debug_text.h"
#include "index_engine/query/boolean_weight.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/term_query.h"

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

namespace {

// The term and the factor of a term clause, boosted or not; none for any
// other query.
std::optional<std::pair<const TermQuery*, Score>> term_clause(const Query& query) {
  Score boost = 1.0f;
  const Query* inner = &query;
  if (const auto* boosted = query.as<Boost>()) {
    inner = &boosted->query();
    boost = boosted->boost();
  }
  const auto* term = inner->as<TermQuery>();
  if (!term) return std::nullopt;
  return std::pair{term, boost};
}

// The clause whose weight serves each clause: a `Should` term clause
// repeated (the same term, record option and factor) is served by its first
// place, which saves weighing it and reading its postings again.
std::vector<size_t> serving_clauses(const std::vector<BooleanQuery::Clause>& clauses) {
  std::vector<size_t> served_by(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) served_by[i] = i;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (clauses[i].first != Occur::Should || served_by[i] != i) continue;
    const auto first = term_clause(*clauses[i].second);
    if (!first) continue;
    for (size_t j = i + 1; j < clauses.size(); ++j) {
      if (clauses[j].first != Occur::Should || served_by[j] != j) continue;
      const auto other = term_clause(*clauses[j].second);
      if (!other || other->second != first->second || other->first->term() != first->first->term() ||
          other->first->index_record_option() != first->first->index_record_option()) {
        continue;
      }
      served_by[j] = i;
    }
  }
  return served_by;
}

}  // namespace

Result<std::unique_ptr<Weight>> BooleanQuery::weight(const Searcher& searcher, bool scoring_enabled) const {
  std::vector<size_t> served_by = serving_clauses(subqueries_);
  std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights;
  weights.reserve(subqueries_.size());
  for (size_t i = 0; i < subqueries_.size(); ++i) {
    const auto& [occur, query] = subqueries_[i];
    if (served_by[i] != i) {
      weights.emplace_back(occur, nullptr);
      continue;
    }
    auto weight = query->weight(searcher, scoring_enabled);
    if (!weight) return std::unexpected(weight.error());
    weights.emplace_back(occur, std::move(*weight));
  }
  return std::unique_ptr<Weight>(std::make_unique<BooleanWeight>(std::move(weights), scoring_enabled, std::move(served_by)));
}

void BooleanQuery::query_terms(std::map<Term, bool>& terms) const {
  for (const auto& [occur, query] : subqueries_) query->query_terms(terms);
}

}  // namespace korvane
