// `Boost`: another query's scores multiplied by a factor. Boosts multiply
// along a chain: each passes its factor times the one it was given down to
// the scorer of the query below. When scores are not wanted the inner
// weight is used as it is.
#pragma once

#include <memory>
#include <string>

#include "index_engine/query/query.h"

namespace korvane {

class Boost final : public Query {
 public:
  Boost(std::unique_ptr<Query> query, Score boost) : query_(std::move(query)), boost_(boost) {}

  const Query& query() const { return *query_; }
  Score boost() const { return boost_; }

  std::unique_ptr<Query> clone_query() const override { return std::make_unique<Boost>(query_->clone_query(), boost_); }
  // "Boost(query=" + inner + ", boost=" + the shortest text of the factor + ")".
  std::string debug() const override;
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
  void query_terms(std::map<Term, bool>& terms) const override { query_->query_terms(terms); }

 private:
  std::unique_ptr<Query> query_;
  Score boost_;
};

class BoostWeight final : public Weight {
 public:
  BoostWeight(std::unique_ptr<Weight> weight, Score boost) : weight_(std::move(weight)), boost_(boost) {}

  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override {
    return weight_->scorer(reader, boost * boost_);
  }
  // "Boost x<factor> of ..." with the inner explanation as its only detail.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override { return weight_->count(reader); }
  Result<bool> may_match(const SegmentReader& reader) const override { return weight_->may_match(reader); }

 private:
  std::unique_ptr<Weight> weight_;
  Score boost_;
};

}  // namespace korvane
