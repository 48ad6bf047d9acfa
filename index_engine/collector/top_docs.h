// `TopDocs`: the best-scoring hits of a search, at most `limit` of them
// after skipping the `offset` best, best first. Each segment keeps its own
// bounded heap, fed through the weight's pruned traversal: once the heap is
// full the callback hands back the worst kept score, so term and boolean
// weights can skip blocks that cannot beat it. The per-segment lists are
// merged on the caller's thread.
//
// Ties go to the smaller (segment ordinal, document number): within a
// segment a later document must score strictly more than the worst kept
// one, and the merge prefers smaller addresses on equal scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "index_engine/collector/collector.h"
#include "index_engine/core/doc_address.h"
#include "index_engine/query/score.h"

namespace korvane {

using ScoredAddresses = std::vector<std::pair<Score, DocAddress>>;

class TopDocs final : public Collector<ScoredAddresses> {
 public:
  // A limit of 0 is a caller's fault: `std::invalid_argument`
  // "Limit must be strictly greater than 0.".
  static TopDocs with_limit(size_t limit);
  TopDocs and_offset(size_t offset) const;

  size_t limit() const { return limit_; }
  size_t offset() const { return offset_; }

  bool requires_scoring() const override { return true; }
  // The segment's best `limit` + `offset` hits, best first.
  Result<ScoredAddresses> collect_segment(const Weight& weight, uint32_t segment_ord,
                                          const SegmentReader& reader) const override;
  // Within one search, the worst kept score of any full segment heap is a
  // floor for every other segment: a document scoring below it has enough
  // better ones elsewhere, so the traversal starts from there.
  std::unique_ptr<SearchShare> start_search() const override;
  Result<ScoredAddresses> collect_segment_shared(const Weight& weight, uint32_t segment_ord,
                                                 const SegmentReader& reader, SearchShare* share) const override;
  Result<ScoredAddresses> merge_fruits(std::vector<ScoredAddresses> segment_fruits) const override {
    return merge_segment_hits(segment_fruits);
  }
  ScoredAddresses merge_segment_hits(const std::vector<ScoredAddresses>& segment_hits) const;

 private:
  TopDocs(size_t limit, size_t offset) : limit_(limit), offset_(offset) {}

  size_t limit_;
  size_t offset_;
};

}  // namespace korvane
