// The merge policy interface: given the segments that are free to take part
// in a merge, a policy proposes groups of them to merge into one segment.
// The segment updater holds one policy, reads it under its lock, and asks it
// separately about the committed and the uncommitted segments, so a
// proposal never mixes the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index_engine/core/segment_id.h"
#include "index_engine/core/segment_meta.h"

namespace korvane {

// Segments proposed to be merged together, in the policy's order.
struct MergeCandidate {
  std::vector<SegmentId> segment_ids;
  bool operator==(const MergeCandidate&) const = default;
};

class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  // A description of the policy and its settings.
  virtual std::string debug() const = 0;
  // Pure in its argument and the policy's settings; may run on any thread.
  virtual std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const = 0;
};

// The segments whose live document count is at most `max_docs_before_merge`
// (its low 32 bits), in their given order. Larger segments are never merged:
// rewriting them would cost more than the search speed it buys.
std::vector<SegmentMeta> segments_within_max_docs(const std::vector<SegmentMeta>& segments,
                                                  uint64_t max_docs_before_merge);

}  // namespace korvane
