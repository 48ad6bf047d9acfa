// `EmptyQuery`: matches nothing; what an empty query text gives.
#pragma once

#include <memory>
#include <string>

#include "index_engine/query/query.h"

namespace korvane {

// There is no state to copy, so a clone is just a new object.
class EmptyQuery final : public Query {
 public:
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<EmptyQuery>(); }
  std::string debug() const override { return "EmptyQuery"; }
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
  // 0, without building a weight.
  Result<size_t> count(const Searcher&) const override { return size_t{0}; }
};

// Answers without looking at the segment: scorer, count and traversals succeed with nothing in
// them, while `explain` returns an error because no document can match.
class EmptyWeight final : public Weight {
 public:
  // An empty scorer rather than null, since callers such as `BooleanWeight` call `doc` on what
  // they get.
  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader&, Score) const override {
    return std::unique_ptr<Scorer>(std::make_unique<EmptyScorer>());
  }
  Result<Explanation> explain(const SegmentReader&, DocId doc) const override {
    return std::unexpected(does_not_match(doc));
  }
  Result<uint32_t> count(const SegmentReader&) const override { return uint32_t{0}; }
  // Success without the callback being called, and no scorer is built.
  Result<void> for_each(const SegmentReader&, const VisitCallback&) const override { return {}; }
  Result<void> for_each_above_threshold(Score, const SegmentReader&, const PruningCallback&) const override {
    return {};
  }
};

}  // namespace korvane
