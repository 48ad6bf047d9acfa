/*
 * Keeps the uncommitted and committed registers consistent under one shared mutex: readers copy
 * entries out under a shared lock, and changes take it exclusively. A merge calls start_merge for
 * copies of its inputs, works without the lock, and then calls end_merge to swap them for the
 * result. Entries that drop out are moved into locals that outlive the lock, so destroying them
 * does not hold up other threads.
 */
#include "index_engine/indexer/segment_manager.h"

#include <mutex>

#include "common/log.h"
#include "index_engine/indexer/merge_operation.h"

namespace korvane {
namespace {

constexpr std::string_view kSegmentManagerLog = "korvane::indexer::segment_manager";

}  // namespace

SegmentManager SegmentManager::from_segments(const std::vector<SegmentMeta>& committed, const DeleteCursor& cursor) {
  // Returned as a temporary built in place, which is needed because the manager can be neither
  // copied nor moved.
  return SegmentManager(SegmentRegister(), SegmentRegister(committed, cursor));
}

void SegmentManager::add_segment(SegmentEntry entry) {
  // Declared before the lock so that it is destroyed after it; swapping the two lines would
  // release a replaced entry while the mutex is held.
  std::optional<SegmentEntry> replaced;
  std::unique_lock lock(mutex_);
  replaced = uncommitted_.insert(std::move(entry));
}

std::vector<SegmentEntry> SegmentManager::segment_entries() const {
  std::shared_lock lock(mutex_);
  std::vector<SegmentEntry> entries = uncommitted_.segment_entries();
  std::vector<SegmentEntry> committed = committed_.segment_entries();
  // Both vectors already hold copies, so moving out of `committed` leaves the register untouched.
  entries.insert(entries.end(), std::make_move_iterator(committed.begin()), std::make_move_iterator(committed.end()));
  return entries;
}

std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> SegmentManager::get_mergeable_segments(
    const std::unordered_set<SegmentId>& in_merge) const {
  std::shared_lock lock(mutex_);
  return {committed_.mergeable_metas(in_merge), uncommitted_.mergeable_metas(in_merge)};
}

void SegmentManager::commit(std::vector<SegmentEntry> entries) {
  // The dropped entries are released after the lock.
  SegmentRegister dropped_uncommitted;
  SegmentRegister dropped_committed;
  std::unique_lock lock(mutex_);
  std::swap(dropped_committed, committed_);
  std::swap(dropped_uncommitted, uncommitted_);
  for (SegmentEntry& entry : entries) committed_.insert(std::move(entry));
}

Result<std::vector<SegmentEntry>> SegmentManager::start_merge(const std::vector<SegmentId>& ids) const {
  std::shared_lock lock(mutex_);
  const SegmentRegister* source = nullptr;
  // One register must hold all the ids; a list split between the two is refused. An empty list
  // matches the uncommitted register and yields no entries.
  if (uncommitted_.contains_all(ids)) {
    source = &uncommitted_;
  } else if (committed_.contains_all(ids)) {
    source = &committed_;
  } else {
    return std::unexpected(EngineError::invalid_argument(
        "Merge operation sent for segments that are not all uncommited or commited."));
  }
  std::vector<SegmentEntry> entries;
  entries.reserve(ids.size());
  // The dereference relies on contains_all having succeeded under this same lock, so no id can
  // have vanished in between.
  for (const SegmentId& id : ids) entries.push_back(*source->get(id));
  return entries;
}

Result<SegmentsStatus> SegmentManager::end_merge(const std::vector<SegmentId>& merged_ids, SegmentEntry merged) {
  std::vector<SegmentEntry> released;
  std::unique_lock lock(mutex_);
  SegmentRegister* target = nullptr;
  SegmentsStatus status = SegmentsStatus::Uncommitted;
  // The register is looked up afresh because a commit since start_merge may have moved the inputs
  // from uncommitted to committed, or dropped them.
  if (uncommitted_.contains_all(merged_ids)) {
    target = &uncommitted_;
  } else if (committed_.contains_all(merged_ids)) {
    target = &committed_;
    status = SegmentsStatus::Committed;
  } else {
    quelto::log::warn(kSegmentManagerLog, "segment_ids: {}, committed_ids: {}, uncommitted_ids {}",
                      segment_ids_debug(merged_ids), segment_ids_debug(committed_.segment_ids()),
                      segment_ids_debug(uncommitted_.segment_ids()));
    quelto::log::warn(kSegmentManagerLog, "couldn't find segment in SegmentManager");
    return std::unexpected(EngineError::invalid_argument(
        "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, "
        "and can happen after a rollback for instance."));
  }
  released.reserve(merged_ids.size() + 1);
  for (const SegmentId& id : merged_ids) {
    // Removal and insertion happen under one exclusive lock, so no reader sees both the inputs and
    // the result, or neither.
    if (std::optional<SegmentEntry> entry = target->remove(id)) released.push_back(std::move(*entry));
  }
  if (std::optional<SegmentEntry> replaced = target->insert(std::move(merged))) released.push_back(std::move(*replaced));
  lock.unlock();
  return status;
}

std::vector<SegmentMeta> SegmentManager::committed_segment_metas() {
  std::vector<SegmentEntry> emptied;
  {
    std::unique_lock lock(mutex_);
    // segment_metas() returns a separate vector, so removing entries from the register does not
    // disturb this loop.
    for (const SegmentMeta& meta : committed_.segment_metas()) {
      if (meta.num_docs() == 0) {
        if (std::optional<SegmentEntry> entry = committed_.remove(meta.id())) emptied.push_back(std::move(*entry));
      }
    }
  }
  std::shared_lock lock(mutex_);
  return committed_.segment_metas();
}

}  // namespace korvane
