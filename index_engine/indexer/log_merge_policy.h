// `LogMergePolicy`: the index's merge policy. Segments are sorted by size and
// cut into levels whose live-document counts lie within a fixed factor on a
// log2 scale, measured from each level's largest segment; a level is merged
// once it has gathered enough segments, or when one of its segments has lost
// more than a set share of its documents. Small segments all count as
// `min_layer_size`, so they share one level and are merged in groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index_engine/indexer/merge_policy.h"

namespace korvane {

class LogMergePolicy final : public MergePolicy {
 public:
  // A level with at least this many segments is merged.
  uint64_t min_num_segments = 8;
  // Segments with more live documents than this are never merged.
  uint64_t max_docs_before_merge = 10000000;
  // Live-document counts below this count as this much when levels form.
  uint32_t min_layer_size = 10000;
  // Width of a level in log2 units (a size factor of about 1.68).
  double level_log_size = 0.75;
  // A level holding a segment whose deleted share exceeds this is merged.
  float del_docs_ratio_before_merge = 1.0F;

  // LogMergePolicy { min_num_segments: 8, max_docs_before_merge: …, … }
  std::string debug() const override;
  std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const override;
};

}  // namespace korvane
