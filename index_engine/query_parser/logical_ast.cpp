/*
 * Builds logical trees and turns them into query objects. `to_query` looks at which of the three
 * node shapes it holds: a boost converts its inner tree and wraps it, a clause goes through
 * `clause_query`, and a leaf through `leaf_query`. `clause_query` calls itself for clauses
 * directly inside clauses and `to_query` for other children, so the two recurse through each
 * other.
 */
#include "index_engine/query_parser/logical_ast.h"

#include "index_engine/query/all_query.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/empty_query.h"
#include "index_engine/query/term_query.h"

namespace korvane {
namespace {

std::unique_ptr<Query> leaf_query(const LogicalLeaf& leaf) {
  if (const auto* term = std::get_if<Term>(&leaf)) {
    return std::make_unique<TermQuery>(*term, IndexRecordOption::Freq);
  }
  if (const auto* phrase = std::get_if<LogicalPhrase>(&leaf)) {
    return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset(phrase->terms));
  }
  if (const auto* range = std::get_if<LogicalRange>(&leaf)) {
    return std::make_unique<RangeQuery>(
        RangeQuery::new_term_bounds(range->field, range->value_type, range->lower, range->upper));
  }
  return std::make_unique<AllQuery>();
}

// The boolean query of a clause's trimmed children, or nullptr when none
// remains.
std::unique_ptr<Query> clause_query(const LogicalAst::Clause& clause) {
  std::vector<BooleanQuery::Clause> subqueries;
  // A child clause is converted here and not through `to_query`, because nullptr tells "nothing
  // left" apart from a real query. For the clause [[], a] only a remains; for [[], [[]]] nothing
  // does, and the caller gets nullptr.
  for (const auto& item : clause) {
    std::unique_ptr<Query> child;
    if (const auto* inner = item.tree.as_clause()) {
      child = clause_query(*inner);
      // The child's occurrence goes with it: an empty `Must` child kept as an `EmptyQuery` would
      // stop the whole clause from matching.
      if (!child) continue;
    } else {
      child = item.tree.to_query();
    }
    subqueries.emplace_back(item.occur, std::move(child));
  }
  if (subqueries.empty()) return nullptr;
  return std::make_unique<BooleanQuery>(std::move(subqueries));
}

}  // namespace

LogicalAst LogicalAst::leaf(LogicalLeaf leaf) {
  LogicalAst ast;
  ast.node_ = std::move(leaf);
  return ast;
}

LogicalAst LogicalAst::clause(Clause items) {
  LogicalAst ast;
  ast.node_ = std::move(items);
  return ast;
}

LogicalAst LogicalAst::boost(LogicalAst inner, float factor) {
  LogicalAst ast;
  ast.node_ = Boost{std::make_unique<LogicalAst>(std::move(inner)), factor};
  return ast;
}

bool LogicalAst::is_all_negative() const {
  if (const auto* boost = as_boost()) return boost->inner->is_all_negative();
  if (const auto* clause = as_clause()) {
    for (const auto& item : *clause) {
      // A `MustNot` child is not looked into. [-a, [-b]] is all-negative, while [-a, b] is not,
      // because of b.
      if (item.occur != Occur::MustNot && !item.tree.is_all_negative()) return false;
    }
    return true;
  }
  return false;
}

std::unique_ptr<Query> LogicalAst::to_query() const {
  // Inside this class plain `Boost` means the tree's own struct, so the query type needs its
  // namespace.
  if (const auto* boost = as_boost()) return std::make_unique<korvane::Boost>(boost->inner->to_query(), boost->factor);
  if (const auto* clause = as_clause()) {
    auto query = clause_query(*clause);
    if (!query) return std::make_unique<EmptyQuery>();
    return query;
  }
  return leaf_query(*as_leaf());
}

}  // namespace korvane
