// `BooleanWeight`: a boolean query compiled for one searcher. Per segment
// it assembles the clause scorers: `Should` clauses into a union, `Must`
// clauses into an intersection, both into a required-optional scorer when
// scoring, and `MustNot` clauses into an exclusion. A `Should` union of
// term scorers that all read frequencies stays unboxed, so the pruned
// traversal can hand it to block-max WAND.
#pragma once

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "index_engine/query/boolean_query.h"
#include "index_engine/query/term_scorer.h"
#include "index_engine/query/weight.h"

namespace korvane {

// A union of term scorers that all read frequencies, kept unboxed for the
// pruned traversal: each distinct term once, and for each of the union's
// clauses, in clause order, the term that serves it.
struct TermUnion {
  std::vector<TermScorer> terms;
  std::vector<uint32_t> clause_terms;
};

class BooleanWeight final : public Weight {
 public:
  // `served_by`, when given, names for each clause the clause whose weight
  // serves it: itself, or for a term named again among the `Should` clauses
  // its first clause, whose scorer is then read once and its score added
  // in each of the clauses' places (a served clause has no weight of its
  // own). Only clauses whose scorer is a term scorer may serve others.
  BooleanWeight(std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights, bool scoring_enabled,
                std::vector<size_t> served_by = {});

  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
  // "BooleanClause. Sum of ..." with the explanations of the matching
  // `Should` and `Must` clauses; "BooleanQuery with no scoring" without scores.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<void> for_each(const SegmentReader& reader, const VisitCallback& callback) const override;
  Result<bool> may_match(const SegmentReader& reader) const override;
  Result<void> for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;

 private:
  // The positive part as term scorers whose union is the result, or one
  // owned scorer.
  using Assembled = std::variant<TermUnion, std::unique_ptr<Scorer>>;

  Result<Assembled> assemble(const SegmentReader& reader, Score boost, bool summing) const;
  // The scorer parts as `scorer` would build them, the union of terms left
  // unboxed.
  Result<Assembled> parts(const SegmentReader& reader, Score boost) const;
  // The pruned top-k traversal of `Must` clauses: a union of terms (or one
  // term) leading, every other clause a term. False when the clauses are of
  // another kind, nothing having been called then.
  Result<bool> for_each_above_in_intersection(Score threshold, const SegmentReader& reader,
                                              const PruningCallback& callback) const;

  std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights_;
  bool scoring_enabled_;
  std::vector<size_t> served_by_;
};

}  // namespace korvane
