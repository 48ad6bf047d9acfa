// `MergeOperation`: one merge the segment updater has decided to run. While
// any handle to it is alive its segments are "in merge" and are not offered
// to the merge policy again; the `MergeOperationInventory` lists the live
// operations without keeping any of them alive, so a merge that ends or is
// dropped frees its segments by itself.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "index_engine/common/census.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment_id.h"
#include "index_engine/indexer/merge_policy.h"

namespace korvane {

struct InnerMergeOperation {
  // Deletes are applied to the merged segments up to this stamp.
  Opstamp target_opstamp = 0;
  std::vector<SegmentId> segment_ids;
  // InnerMergeOperation { target_opstamp: N, segment_ids: [Seg("…"), …] }
  std::string debug() const;
};

// [Seg("…"), …]: how segment id lists appear in the writer's log lines.
std::string segment_ids_debug(const std::vector<SegmentId>& ids);

class MergeOperationInventory;

// A shared handle; copies keep the same operation alive.
class MergeOperation {
 public:
  Opstamp target_opstamp() const { return tracked_->target_opstamp; }
  const std::vector<SegmentId>& segment_ids() const { return tracked_->segment_ids; }
  std::string debug() const { return tracked_.debug(); }

 private:
  friend class MergeOperationInventory;
  explicit MergeOperation(Tracked<InnerMergeOperation> tracked) : tracked_(std::move(tracked)) {}
  Tracked<InnerMergeOperation> tracked_;
};

// Copies share one inventory; it may be used from any thread.
class MergeOperationInventory {
 public:
  MergeOperation track(Opstamp target_opstamp, std::vector<SegmentId> segment_ids) const;
  // Every segment id of every live operation.
  std::unordered_set<SegmentId> segments_in_merge() const;

 private:
  CensusRegistry<InnerMergeOperation> registry_;
};

// One operation per candidate, in candidate order, all with `target_opstamp`
// and each registered as it is made.
std::vector<MergeOperation> merge_operations_from_candidates(std::vector<MergeCandidate> candidates,
                                                             const MergeOperationInventory& inventory,
                                                             Opstamp target_opstamp);
// The same, appended to `operations`.
void extend_merge_operations(std::vector<MergeOperation>& operations, std::vector<MergeCandidate> candidates,
                             const MergeOperationInventory& inventory, Opstamp target_opstamp);

}  // namespace korvane
