/*
 * Creates merge operations by registering their data and handing back the handle, and tells which
 * segments the live operations hold. Both batch builders go through `track`: one starts from an
 * empty list and the other appends to the caller's.
 */
#include "index_engine/indexer/merge_operation.h"

#include "common/debug_text.h"

namespace korvane {

std::string segment_ids_debug(const std::vector<SegmentId>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const SegmentId& id : ids) texts.push_back(id.debug());
  return quelto::common::debug_list(texts);
}

std::string InnerMergeOperation::debug() const {
  return quelto::common::DebugStruct("InnerMergeOperation")
      .field("target_opstamp", std::to_string(target_opstamp))
      .field("segment_ids", segment_ids_debug(segment_ids))
      .finish();
}

MergeOperation MergeOperationInventory::track(Opstamp target_opstamp, std::vector<SegmentId> segment_ids) const {
  return MergeOperation(registry_.track(InnerMergeOperation{target_opstamp, std::move(segment_ids)}));
}

std::unordered_set<SegmentId> MergeOperationInventory::segments_in_merge() const {
  // The strong handles are taken under the registry's lock; collecting the
  // ids happens after it is released.
  const std::vector<Tracked<InnerMergeOperation>> live = registry_.list();
  // A set, so an id held by two operations appears once. `live` keeps the listed operations alive
  // until the return, so one whose last other handle is dropped meanwhile still counts; one
  // registered after the listing does not.
  std::unordered_set<SegmentId> ids;
  for (const Tracked<InnerMergeOperation>& operation : live) {
    ids.insert(operation->segment_ids.begin(), operation->segment_ids.end());
  }
  return ids;
}

std::vector<MergeOperation> merge_operations_from_candidates(std::vector<MergeCandidate> candidates,
                                                             const MergeOperationInventory& inventory,
                                                             Opstamp target_opstamp) {
  std::vector<MergeOperation> operations;
  extend_merge_operations(operations, std::move(candidates), inventory, target_opstamp);
  return operations;
}

void extend_merge_operations(std::vector<MergeOperation>& operations, std::vector<MergeCandidate> candidates,
                             const MergeOperationInventory& inventory, Opstamp target_opstamp) {
  // Room for old and new together: 3 existing operations and 2 candidates reserve 5, so the loop
  // does not reallocate.
  operations.reserve(operations.size() + candidates.size());
  for (MergeCandidate& candidate : candidates) {
    // The ids are moved out, which is fine because the candidates were taken by value and are not
    // read again.
    operations.push_back(inventory.track(target_opstamp, std::move(candidate.segment_ids)));
  }
}

}  // namespace korvane
