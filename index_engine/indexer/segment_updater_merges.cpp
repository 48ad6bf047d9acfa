// Merge scheduling: choosing merges on the updater thread, running them on
// the merge pool and ending them back on the updater thread. Nobody waits
// for a merge; its outcome shows only in the registers, "meta.json" and the
// log.
#include <exception>
#include <mutex>

#include "common/log.h"
#include "index_engine/common/fatal.h"
#include "index_engine/indexer/apply_deletes.h"
#include "index_engine/indexer/merge_segments.h"
#include "index_engine/indexer/segment_updater.h"
#include "index_engine/indexer/segment_updater_tasks.h"

namespace korvane {
namespace {

constexpr std::string_view kSegmentUpdaterMergesLog = "korvane::indexer::segment_updater";

// Counts one merge as in flight for as long as it lives.
class MergeTicket {
 public:
  explicit MergeTicket(std::shared_ptr<MergesInFlight> merges) : merges_(std::move(merges)) {
    std::lock_guard lock(merges_->mutex);
    ++merges_->count;
  }
  MergeTicket(const MergeTicket&) = delete;
  MergeTicket& operator=(const MergeTicket&) = delete;
  ~MergeTicket() {
    std::lock_guard lock(merges_->mutex);
    if (--merges_->count == 0) merges_->idle.notify_all();
  }

 private:
  std::shared_ptr<MergesInFlight> merges_;
};

// What a merge task owns. The updater clone and the operation are let go of
// as the merge moves on; the ticket goes with the record itself, last.
struct MergeTask {
  MergeTask(std::shared_ptr<SegmentUpdater> updater, MergeOperation operation, std::vector<SegmentEntry> entries,
            std::shared_ptr<MergesInFlight> merges)
      : ticket(std::move(merges)),
        updater(std::move(updater)),
        operation(std::move(operation)),
        entries(std::move(entries)) {}

  MergeTicket ticket;
  std::shared_ptr<SegmentUpdater> updater;
  std::optional<MergeOperation> operation;
  std::vector<SegmentEntry> entries;
  std::promise<Result<SegmentMeta>> result;
};

// On the updater thread: registers the merged segment `merged` in place of
// the segments of `operation`.
Result<void> end_merge_task(SegmentUpdater& updater, SegmentEntry merged, MergeOperation operation) {
  quelto::log::info(kSegmentUpdaterMergesLog, "End merge {}", merged.meta.debug());
  {
    // The previous meta goes before the garbage collection, which must not
    // keep the merged segments' files for it.
    const std::shared_ptr<const IndexMeta> previous = updater.load_meta();
    DeleteCursor cursor = merged.delete_cursor;
    if (const DeleteOperation* pending = cursor.get(); pending != nullptr && pending->opstamp < previous->opstamp) {
      const Segment segment(updater.index(), merged.meta);
      if (Result<void> advanced = advance_deletes(segment, merged, previous->opstamp); !advanced) {
        quelto::log::error(kSegmentUpdaterMergesLog, "Merge of {} was cancelled (advancing deletes failed): {}",
                           segment_ids_debug(operation.segment_ids()), advanced.error().debug());
        return advanced;
      }
    }
    Result<SegmentsStatus> status = updater.segment_manager().end_merge(operation.segment_ids(), std::move(merged));
    if (!status) return std::unexpected(std::move(status.error()));
    if (*status == SegmentsStatus::Committed) {
      if (Result<void> saved = updater.save_metas(previous->opstamp, previous->payload); !saved) return saved;
    }
    updater.consider_merge_options();
  }
  (void)garbage_collect_files(updater);
  return {};
}

// On a merge thread. Lets go of the thread once the end step is queued.
void run_merge_task(const std::shared_ptr<MergeTask>& task, const std::function<void(const MergeOperation&)>& hook) {
  // A merge still queued when the writer went could only be refused at its
  // end; the writer's drop waits for it, so it is skipped.
  if (task->updater->is_killed()) return;
  const MergeOperation& operation = *task->operation;
  if (hook) hook(operation);
  Result<SegmentEntry> merged = merge(task->updater->index(), std::move(task->entries), operation.target_opstamp());
  if (!merged) {
    quelto::log::warn(kSegmentUpdaterMergesLog, "Merge of {} was cancelled: {}",
                      segment_ids_debug(operation.segment_ids()), merged.error().debug());
    // Dropping the task record leaves the result without a value.
    return;
  }
  const SegmentMeta merged_meta = merged->meta;
  auto end_step = [entry = std::make_shared<SegmentEntry>(std::move(*merged)),
                   operation = std::make_shared<MergeOperation>(std::move(*task->operation))](
                      SegmentUpdater& updater) mutable -> Result<void> {
    return end_merge_task(updater, std::move(*entry), std::move(*operation));
  };
  task->operation.reset();
  const std::shared_ptr<SegmentUpdater> updater = std::exchange(task->updater, nullptr);
  spawn_updater_task(updater, std::move(end_step), [task, merged_meta](Result<void> ended) {
    if (ended) task->result.set_value(merged_meta);
    else task->result.set_value(std::unexpected(std::move(ended.error())));
  });
}

}  // namespace

void SegmentUpdater::consider_merge_options() {
  // Once killed, a merge could only be refused at its end.
  if (is_killed()) return;
  const auto [committed, uncommitted] = segment_manager_.get_mergeable_segments(merge_operations_.segments_in_merge());
  const std::shared_ptr<MergePolicy> policy = merge_policy();
  const Opstamp current_opstamp = stamper_.stamp();
  std::vector<MergeOperation> operations =
      merge_operations_from_candidates(policy->compute_merge_candidates(uncommitted), merge_operations_,
                                       current_opstamp);
  const Opstamp committed_opstamp = load_meta()->opstamp;
  extend_merge_operations(operations, policy->compute_merge_candidates(committed), merge_operations_,
                          committed_opstamp);
  for (MergeOperation& operation : operations) {
    if (Result<std::future<Result<SegmentMeta>>> started = start_merge(std::move(operation)); !started) {
      quelto::log::warn(kSegmentUpdaterMergesLog,
                        "Starting the merge failed for the following reason. This is not fatal. {}",
                        started.error().display());
    }
  }
}

Result<std::future<Result<SegmentMeta>>> SegmentUpdater::start_merge(MergeOperation operation) {
  check(!operation.segment_ids().empty(), "Segment_ids cannot be empty.");
  Result<std::vector<SegmentEntry>> entries = segment_manager_.start_merge(operation.segment_ids());
  if (!entries) return std::unexpected(std::move(entries.error()));
  quelto::log::info(kSegmentUpdaterMergesLog, "Starting merge  - {}", segment_ids_debug(operation.segment_ids()));
  auto task = std::make_shared<MergeTask>(shared_from_this(), std::move(operation), std::move(*entries),
                                          merges_in_flight_);
  std::future<Result<SegmentMeta>> result = task->result.get_future();
  std::function<void(const MergeOperation&)> hook;
  {
    std::lock_guard lock(hook_mutex_);
    hook = merge_hook_;
  }
  merge_pool_->submit([task = std::move(task), hook = std::move(hook)]() mutable {
    try {
      run_merge_task(task, hook);
    } catch (...) {
      // Only a broken invariant gets here; the merge counts as cancelled.
      quelto::log::warn(kSegmentUpdaterMergesLog, "Merge of {} was cancelled: {}",
                        task->operation ? segment_ids_debug(task->operation->segment_ids()) : "[]",
                        "SystemError(\"the merge task failed\")");
    }
    // The clone goes before the ticket, so that whoever waits for the
    // merges is the one to drop the last handle.
    task->updater.reset();
    task->operation.reset();
    task.reset();
  });
  return result;
}

void SegmentUpdater::wait_merging_threads() {
  std::unique_lock lock(merges_in_flight_->mutex);
  merges_in_flight_->idle.wait(lock, [this] { return merges_in_flight_->count == 0; });
}

void SegmentUpdater::set_merge_hook(std::function<void(const MergeOperation&)> hook) {
  std::lock_guard lock(hook_mutex_);
  merge_hook_ = std::move(hook);
}

}  // namespace korvane
