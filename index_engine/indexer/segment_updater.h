// `SegmentUpdater`: the shared record through which segments become part of
// the index while a writer is open. It owns the segment manager, the meta
// record last written to "meta.json", the merge policy, the census of
// running merges and the two pools its tasks run on: one thread for every
// change of the segment sets (so they never overlap) and four for merges.
//
// Once the writer is dropped the updater is killed: nothing more is saved.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/core/index_meta.h"
#include "index_engine/core/thread_pool.h"
#include "index_engine/indexer/merge_operation.h"
#include "index_engine/indexer/merge_policy.h"
#include "index_engine/indexer/segment_manager.h"
#include "index_engine/indexer/stamper.h"

namespace korvane {

class SegmentUpdater {
 public:
  // The committed segments are those of "meta.json", each with a copy of
  // `cursor`.
  static Result<std::shared_ptr<SegmentUpdater>> create(Index index, Stamper stamper, const DeleteCursor& cursor);

  SegmentUpdater(const SegmentUpdater&) = delete;
  SegmentUpdater& operator=(const SegmentUpdater&) = delete;

  // Saves the committed segments, largest first, with this opstamp and
  // payload; the active meta changes only once the file is written. Does
  // nothing once killed.
  Result<void> save_metas(Opstamp opstamp, std::optional<std::string> payload);
  // Every segment entry brought up to `target_opstamp`, uncommitted ones
  // first; the registered entries stay untouched, also on failure.
  Result<std::vector<SegmentEntry>> purge_deletes(Opstamp target_opstamp) const;
  // The files garbage collection must keep: those of every segment meta
  // still held anywhere, and "meta.json".
  std::unordered_set<std::string> list_files() const;

  // Waits for a save in progress, so that nothing is written once this
  // returns.
  void kill();
  bool is_killed() const { return killed_.load(std::memory_order_acquire); }

  const Index& index() const { return index_; }
  SegmentManager& segment_manager() { return segment_manager_; }
  const MergeOperationInventory& merge_operations() const { return merge_operations_; }
  const Stamper& stamper() const { return stamper_; }
  std::shared_ptr<const IndexMeta> load_meta() const;
  std::shared_ptr<MergePolicy> merge_policy() const;
  void set_merge_policy(std::shared_ptr<MergePolicy> policy);
  // Asks the merge policy about the committed and the uncommitted segments
  // that are not in a merge and records what it proposes; starts nothing.
  void consider_merge_options();
  // The proposals of the last `consider_merge_options`, committed ones first.
  std::vector<MergeCandidate> recorded_merge_candidates() const;
  ThreadPool& updater_pool() { return *updater_pool_; }
  ThreadPool& merge_pool() { return *merge_pool_; }

 private:
  SegmentUpdater(Index index, const std::vector<SegmentMeta>& committed, const DeleteCursor& cursor, Stamper stamper,
                 IndexMeta meta,
                 std::unique_ptr<ThreadPool> updater_pool, std::unique_ptr<ThreadPool> merge_pool);

  Index index_;
  SegmentManager segment_manager_;
  mutable std::shared_mutex meta_mutex_;
  std::shared_ptr<const IndexMeta> active_meta_;
  mutable std::shared_mutex policy_mutex_;
  std::shared_ptr<MergePolicy> merge_policy_;
  MergeOperationInventory merge_operations_;
  Stamper stamper_;
  std::atomic<bool> killed_ = false;
  // Held through a whole save and by `kill`.
  std::mutex save_mutex_;
  mutable std::mutex candidates_mutex_;
  std::vector<MergeCandidate> merge_candidates_;
  // Declared last: the pools are joined first when the updater goes.
  std::unique_ptr<ThreadPool> updater_pool_;
  std::unique_ptr<ThreadPool> merge_pool_;
};

}  // namespace korvane
