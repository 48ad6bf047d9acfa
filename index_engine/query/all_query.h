// `AllQuery`: every document of every segment, each with the same score
// (the boost, 1.0 unboosted). What the query text "*" gives.
#pragma once

#include <memory>
#include <string>

#include "index_engine/query/query.h"
#include "index_engine/query/scorer.h"

namespace korvane {

class AllQuery final : public Query {
 public:
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<AllQuery>(); }
  std::string debug() const override { return "AllQuery"; }
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override;
};

class AllWeight final : public Weight {
 public:
  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // Without deletes the segment's `max_doc`, with no walk.
  Result<uint32_t> count(const SegmentReader& reader) const override;
  Result<void> for_each(const SegmentReader& reader, const VisitCallback& callback) const override;
};

// Documents 0 to `max_doc` - 1, each scoring `score`. One that stands for a
// union of several reports the union's size hint, so that an intersection
// orders it, and so adds its score, where it would order the union.
class AllScorer final : public Scorer {
 public:
  AllScorer(DocId max_doc, Score score) : AllScorer(max_doc, score, max_doc) {}
  AllScorer(DocId max_doc, Score score, uint32_t size_hint)
      : doc_(max_doc == 0 ? TERMINATED : 0), max_doc_(max_doc), score_(score), size_hint_(size_hint) {}

  DocId advance() override {
    if (doc_ == TERMINATED || doc_ + 1 >= max_doc_) {
      doc_ = TERMINATED;
    } else {
      ++doc_;
    }
    return doc_;
  }
  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return size_hint_; }
  uint32_t count_including_deleted() override {
    const uint32_t remaining = doc_ == TERMINATED ? 0 : max_doc_ - doc_;
    doc_ = TERMINATED;
    return remaining;
  }
  Score score() override { return score_; }
  DocId max_doc() const { return max_doc_; }

 private:
  DocId doc_;
  DocId max_doc_;
  Score score_;
  uint32_t size_hint_;
};

}  // namespace korvane
