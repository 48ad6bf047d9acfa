/*
 * Filters segments by live documents rather than documents written, so deletes can bring a large
 * segment back under the limit; a count equal to the limit is kept.
 */
#include "index_engine/indexer/merge_policy.h"

namespace korvane {

std::vector<SegmentMeta> segments_within_max_docs(const std::vector<SegmentMeta>& segments,
                                                  uint64_t max_docs_before_merge) {
  const auto limit = static_cast<uint32_t>(max_docs_before_merge);
  std::vector<SegmentMeta> kept;
  kept.reserve(segments.size());
  for (const SegmentMeta& meta : segments) {
    if (meta.num_docs() <= limit) kept.push_back(meta);
  }
  return kept;
}

}  // namespace korvane
