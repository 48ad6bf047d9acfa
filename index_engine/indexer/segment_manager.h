// `SegmentManager`: which segments make up the index while a writer is open:
// the committed segments (the last commit's) and the uncommitted ones that
// workers finished since. Both registers sit behind one read-write lock so
// every operation sees them in one consistent state; the manager does no
// input or output and never waits for another lock while holding its own.
// A merge takes segments of one register and puts its result back into the
// same one; nothing ever moves from committed back to uncommitted.
#pragma once

#include <shared_mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/indexer/segment_register.h"

namespace korvane {

// The register that took a merged segment.
enum class SegmentsStatus { Committed, Uncommitted };

class SegmentManager {
 public:
  // The committed segments of the meta file, each with its own copy of
  // `cursor`; nothing uncommitted.
  static SegmentManager from_segments(const std::vector<SegmentMeta>& committed, const DeleteCursor& cursor);

  SegmentManager(const SegmentManager&) = delete;
  SegmentManager& operator=(const SegmentManager&) = delete;

  void add_segment(SegmentEntry entry);
  // Copies: uncommitted entries first, then committed ones.
  std::vector<SegmentEntry> segment_entries() const;
  // The metas not in merge: committed ones first, then uncommitted ones.
  std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> get_mergeable_segments(
      const std::unordered_set<SegmentId>& in_merge) const;
  // The kept entries become the committed set; everything else is dropped.
  void commit(std::vector<SegmentEntry> entries);
  // Copies of the entries of `ids`, in that order, all from one register.
  Result<std::vector<SegmentEntry>> start_merge(const std::vector<SegmentId>& ids) const;
  // Replaces the merged segments by the merge's result in the register that
  // holds them all.
  Result<SegmentsStatus> end_merge(const std::vector<SegmentId>& merged_ids, SegmentEntry merged);
  // The committed metas, after dropping committed segments that have no
  // live document left, in no particular order.
  std::vector<SegmentMeta> committed_segment_metas();

 private:
  SegmentManager(SegmentRegister uncommitted, SegmentRegister committed)
      : uncommitted_(std::move(uncommitted)), committed_(std::move(committed)) {}

  mutable std::shared_mutex mutex_;
  SegmentRegister uncommitted_;
  SegmentRegister committed_;
};

}  // namespace korvane
