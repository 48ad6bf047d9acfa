// `SegmentUpdater`: the shared record through which segments become part of
// the index while a writer is open. It owns the segment manager, the meta
// record last written to "meta.json", the merge policy, the census of
// running merges and the two pools its tasks run on: one thread for every
// change of the segment sets (so they never overlap) and four for merges.
//
// Once the writer is dropped the updater is killed: nothing more is saved.
// Merge tasks hold clones of the updater, and the last clone must not go on
// one of the updater's own pool threads: whoever drops the last outside
// handle waits for the merges first (`wait_merging_threads`).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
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

// The count of merges started and not yet ended, shared with the merge tasks
// (which may outlive their hold on the updater).
struct MergesInFlight {
  std::mutex mutex;
  std::condition_variable idle;
  size_t count = 0;
};

class SegmentUpdater : public std::enable_shared_from_this<SegmentUpdater> {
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
  // On the updater thread: asks the merge policy about the uncommitted and
  // then the committed segments that are not in a merge, and starts a merge
  // for each proposal without waiting for it. Uses up one opstamp.
  void consider_merge_options();
  // Takes copies of the operation's entries and runs the merge on the merge
  // pool; its end step then runs on the updater thread. The future carries
  // the merged segment's meta or the end step's error; it is left without a
  // value when the merge itself failed. Entries not all in one register are
  // `InvalidArgument` and nothing starts.
  Result<std::future<Result<SegmentMeta>>> start_merge(MergeOperation operation);
  // Blocks until no merge is running or waiting for its end step, merges
  // started meanwhile by end steps included.
  void wait_merging_threads();
  // Runs on the merge thread before each merge does its work; lets tests
  // hold a merge in flight.
  void set_merge_hook(std::function<void(const MergeOperation&)> hook);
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
  std::shared_ptr<MergesInFlight> merges_in_flight_;
  mutable std::mutex hook_mutex_;
  std::function<void(const MergeOperation&)> merge_hook_;
  // Declared last: the pools are joined first when the updater goes.
  std::unique_ptr<ThreadPool> updater_pool_;
  std::unique_ptr<ThreadPool> merge_pool_;
};

}  // namespace korvane
