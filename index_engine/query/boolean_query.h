// `BooleanQuery`: subqueries, each tagged `Should` (may match, adds to the
// score), `Must` (has to match) or `MustNot` (must not match). Nothing is
// validated: no clause, or only `MustNot` clauses, simply match nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index_engine/query/occur.h"
#include "index_engine/query/query.h"

namespace korvane {

class BooleanQuery final : public Query {
 public:
  using Clause = std::pair<Occur, std::unique_ptr<Query>>;

  explicit BooleanQuery(std::vector<Clause> subqueries) : subqueries_(std::move(subqueries)) {}

  const std::vector<Clause>& clauses() const { return subqueries_; }

  std::unique_ptr<Query> clone_query() const override;
  // BooleanQuery { subqueries: [(Must, TermQuery(...)), ...] }
  std::string debug() const override;
  // The subqueries' weights in clause order; the first failure is returned.
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
  // Every subquery's terms, `MustNot` clauses included.
  void query_terms(std::map<Term, bool>& terms) const override;

 private:
  std::vector<Clause> subqueries_;
};

}  // namespace korvane
