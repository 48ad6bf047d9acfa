#include "index_engine/indexer/log_merge_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/debug_text.h"

namespace korvane {
namespace {

float deleted_share(const SegmentMeta& meta) {
  if (meta.max_doc() == 0) return 0.0F;
  return static_cast<float>(meta.num_deleted_docs()) / static_cast<float>(meta.max_doc());
}

}  // namespace

std::string LogMergePolicy::debug() const {
  return quelto::common::DebugStruct("LogMergePolicy")
      .field("min_num_segments", std::to_string(min_num_segments))
      .field("max_docs_before_merge", std::to_string(max_docs_before_merge))
      .field("min_layer_size", std::to_string(min_layer_size))
      .field("level_log_size", quelto::common::debug_f64(level_log_size))
      .field("del_docs_ratio_before_merge", quelto::common::debug_f32(del_docs_ratio_before_merge))
      .finish();
}

std::vector<MergeCandidate> LogMergePolicy::compute_merge_candidates(const std::vector<SegmentMeta>& segments) const {
  std::vector<SegmentMeta> sorted = segments_within_max_docs(segments, max_docs_before_merge);
  // Sorted by documents written while levels use live documents: a segment
  // that lost most of its documents still opens a level at its old size.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
  std::vector<MergeCandidate> candidates;
  if (sorted.empty()) return candidates;

  // The level key only ever falls, so each level is measured from its first
  // (largest) segment rather than drifting down with its members.
  double level = std::numeric_limits<double>::max();
  size_t begin = 0;
  auto close_level = [&](size_t end) {
    const size_t count = end - begin;
    const bool enough = count >= min_num_segments;
    const bool too_many_deletes = std::any_of(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                                              sorted.begin() + static_cast<std::ptrdiff_t>(end),
                                              [&](const SegmentMeta& m) {
                                                return deleted_share(m) > del_docs_ratio_before_merge;
                                              });
    if (enough || too_many_deletes) {
      MergeCandidate candidate;
      candidate.segment_ids.reserve(count);
      for (size_t i = begin; i < end; ++i) candidate.segment_ids.push_back(sorted[i].id());
      candidates.push_back(std::move(candidate));
    }
    begin = end;
  };
  for (size_t i = 0; i < sorted.size(); ++i) {
    const uint32_t size = std::max(sorted[i].num_docs(), min_layer_size);
    const double log_size = std::log2(static_cast<double>(size));
    if (log_size < level - level_log_size) {
      if (i > 0) close_level(i);
      level = log_size;
    }
  }
  close_level(sorted.size());
  return candidates;
}

}  // namespace korvane
