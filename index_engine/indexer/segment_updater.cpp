/*
 * Builds the updater and keeps its shared state: it saves the committed segments as the meta
 * record, brings copies of entries up to a delete opstamp and lists the files still in use. A save
 * goes from the segment manager to the file and then to `active_meta_`, which readers take as a
 * shared pointer. Saving has a mutex of its own, so readers are not held up while the file is
 * written.
 */
#include "index_engine/indexer/segment_updater.h"

#include <algorithm>
#include <mutex>

#include "index_engine/indexer/apply_deletes.h"
#include "index_engine/indexer/log_merge_policy.h"

namespace korvane {

SegmentUpdater::SegmentUpdater(Index index, const std::vector<SegmentMeta>& committed, const DeleteCursor& cursor,
                               Stamper stamper, IndexMeta meta,
                               std::unique_ptr<ThreadPool> updater_pool, std::unique_ptr<ThreadPool> merge_pool)
    : index_(std::move(index)),
      segment_manager_(SegmentManager::from_segments(committed, cursor)),
      active_meta_(std::make_shared<const IndexMeta>(std::move(meta))),
      merge_policy_(std::make_shared<LogMergePolicy>()),
      stamper_(std::move(stamper)),
      merges_in_flight_(std::make_shared<MergesInFlight>()),
      updater_pool_(std::move(updater_pool)),
      merge_pool_(std::move(merge_pool)) {}

Result<std::shared_ptr<SegmentUpdater>> SegmentUpdater::create(Index index, Stamper stamper,
                                                               const DeleteCursor& cursor) {
  Result<std::vector<SegmentMeta>> committed = index.searchable_segment_metas();
  if (!committed) return std::unexpected(std::move(committed.error()));
  Result<std::unique_ptr<ThreadPool>> updater_pool = ThreadPool::create(1, "segment_updater");
  if (!updater_pool) return std::unexpected(EngineError::system_error("Failed to spawn segment updater thread"));
  Result<std::unique_ptr<ThreadPool>> merge_pool = ThreadPool::create(4, "merge_thread");
  if (!merge_pool) return std::unexpected(EngineError::system_error("Failed to spawn segment merging thread"));
  Result<IndexMeta> meta = load_metas(index.directory(), index.inventory());
  if (!meta) return std::unexpected(std::move(meta.error()));
  // The constructor is private, so `std::make_shared` cannot call it. A shared pointer must own
  // the updater because `start_merge` calls `shared_from_this`.
  return std::shared_ptr<SegmentUpdater>(new SegmentUpdater(std::move(index), *committed, cursor, std::move(stamper),
                                                            std::move(*meta), std::move(*updater_pool),
                                                            std::move(*merge_pool)));
}

void SegmentUpdater::kill() {
  // `save_metas` tests the flag under this same mutex, so a save either finishes before the flag
  // is set or sees it and writes nothing.
  std::lock_guard lock(save_mutex_);
  killed_.store(true, std::memory_order_release);
}

Result<void> SegmentUpdater::save_metas(Opstamp opstamp, std::optional<std::string> payload) {
  std::lock_guard save_lock(save_mutex_);
  if (is_killed()) return {};
  std::vector<SegmentMeta> committed = segment_manager_.committed_segment_metas();
  // Sizes of 10, 500 and 40 come out as 500, 40, 10; equal sizes keep the order the manager listed
  // them in.
  std::stable_sort(committed.begin(), committed.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
  auto meta = std::make_shared<const IndexMeta>(IndexMeta{.index_settings = index_.settings(),
                                                          .segments = std::move(committed),
                                                          .schema = index_.schema(),
                                                          .opstamp = opstamp,
                                                          .payload = std::move(payload)});
  if (Result<void> saved = korvane::save_metas(*meta, index_.directory()); !saved) return saved;
  // Dropping the last reference to the old record destroys it with its segment metas. `previous`
  // keeps it until the lock is released, so callers of `load_meta` do not wait for that.
  std::shared_ptr<const IndexMeta> previous;
  std::unique_lock lock(meta_mutex_);
  previous = std::exchange(active_meta_, std::move(meta));
  lock.unlock();
  return {};
}

Result<std::vector<SegmentEntry>> SegmentUpdater::purge_deletes(Opstamp target_opstamp) const {
  std::vector<SegmentEntry> entries = segment_manager_.segment_entries();
  // The loop takes references so that each advance changes the copy that is returned. On an error
  // the whole vector is dropped, entries already advanced included.
  for (SegmentEntry& entry : entries) {
    const Segment segment(index_, entry.meta);
    if (Result<void> advanced = advance_deletes(segment, entry, target_opstamp); !advanced) {
      return std::unexpected(std::move(advanced.error()));
    }
  }
  return entries;
}

std::unordered_set<std::string> SegmentUpdater::list_files() const {
  std::unordered_set<std::string> files;
  // A meta record still held from `load_meta` keeps its segment metas listed here, and so their
  // files, even after a later save replaced it.
  for (const SegmentMeta& meta : index_.inventory().list()) files.merge(meta.list_files());
  files.emplace(kMetaFileName);
  return files;
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_meta() const {
  std::shared_lock lock(meta_mutex_);
  return active_meta_;
}

std::shared_ptr<MergePolicy> SegmentUpdater::merge_policy() const {
  std::shared_lock lock(policy_mutex_);
  return merge_policy_;
}

void SegmentUpdater::set_merge_policy(std::shared_ptr<MergePolicy> policy) {
  // A merge round already under way keeps the policy it fetched, since it holds its own shared
  // pointer.
  std::unique_lock lock(policy_mutex_);
  merge_policy_ = std::move(policy);
}

}  // namespace korvane
