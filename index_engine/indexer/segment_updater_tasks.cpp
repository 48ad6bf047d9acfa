/*
 * Turns changes of the segment sets into tasks on the updater's own thread and carries each result
 * back. A call wraps its body in an `UpdaterTask`, the pool runs it, and the answer callback gets
 * the outcome, which the blocking calls wait for through a promise. Garbage collection is not
 * queued: it runs on whichever thread calls it.
 */
#include "index_engine/indexer/segment_updater_tasks.h"

#include <exception>
#include <future>

#include "common/log.h"

namespace korvane {

namespace {

constexpr std::string_view kSegmentUpdaterTasksLog = "korvane::indexer::segment_updater";

EngineError task_lost() { return EngineError::system_error(std::string(kUpdaterTaskLost)); }

// One queued piece of work: owns the body, an updater clone and the answer
// to whoever waits. Dropping it unrun answers that the task was lost.
struct UpdaterTask {
  std::shared_ptr<SegmentUpdater> updater;
  std::function<Result<void>(SegmentUpdater&)> body;
  std::function<void(Result<void>)> answer;

  UpdaterTask(std::shared_ptr<SegmentUpdater> updater, std::function<Result<void>(SegmentUpdater&)> body,
              std::function<void(Result<void>)> answer)
      : updater(std::move(updater)), body(std::move(body)), answer(std::move(answer)) {}
  UpdaterTask(const UpdaterTask&) = delete;
  UpdaterTask& operator=(const UpdaterTask&) = delete;
  ~UpdaterTask() {
    if (answer) deliver(std::unexpected(task_lost()));
  }

  void run() {
    // Stays empty when the body throws, which sets that case apart from an error the body
    // returned.
    std::optional<Result<void>> result;
    try {
      result = body(*updater);
    } catch (...) {
      result.reset();
    }
    // What the body owned (a merge operation, a segment entry) goes first,
    // then the clone, and only then is the waiting side told.
    body = nullptr;
    updater.reset();
    deliver(result ? std::move(*result) : std::unexpected(task_lost()));
  }

 private:
  void deliver(Result<void> result) {
    // The member is emptied before the call so that the destructor finds nothing left to answer
    // after `run`. A moved-from `std::function` has an unspecified state, hence the explicit null.
    std::function<void(Result<void>)> to = std::move(answer);
    answer = nullptr;
    try {
      to(std::move(result));
    } catch (...) {
      // An answer that cannot be delivered leaves its receiver to see the
      // channel closed.
    }
  }
};

}  // namespace

void spawn_updater_task(const std::shared_ptr<SegmentUpdater>& updater,
                        std::function<Result<void>(SegmentUpdater&)> body,
                        std::function<void(Result<void>)> answer) {
  // The flag is tested only when queueing: a task queued before `kill` still runs, and a
  // `save_metas` it reaches then writes nothing.
  if (updater->is_killed()) {
    body = nullptr;
    answer(std::unexpected(EngineError::system_error(std::string(kUpdaterKilled))));
    return;
  }
  auto task = std::make_shared<UpdaterTask>(updater, std::move(body), std::move(answer));
  updater->updater_pool().submit([task = std::move(task)]() mutable {
    task->run();
    task.reset();
  });
}

// Must not be called from a task on the updater thread: the pool has one thread, which would wait
// for work queued behind itself.
Result<void> run_updater_task(const std::shared_ptr<SegmentUpdater>& updater,
                              std::function<Result<void>(SegmentUpdater&)> body) {
  auto promise = std::make_shared<std::promise<Result<void>>>();
  std::future<Result<void>> answer = promise->get_future();
  spawn_updater_task(updater, std::move(body),
                     [promise](Result<void> result) { promise->set_value(std::move(result)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(task_lost());
  }
}

Result<void> schedule_add_segment_blocking(const std::shared_ptr<SegmentUpdater>& updater, SegmentEntry entry) {
  // Captures are const inside the closure, but the entry behind the pointer is not, so it can be
  // moved into the register instead of copied.
  auto shared_entry = std::make_shared<SegmentEntry>(std::move(entry));
  return run_updater_task(updater, [shared_entry](SegmentUpdater& self) -> Result<void> {
    self.segment_manager().add_segment(std::move(*shared_entry));
    self.consider_merge_options();
    return {};
  });
}

Result<void> schedule_commit_blocking(const std::shared_ptr<SegmentUpdater>& updater, Opstamp opstamp,
                                      std::optional<std::string> payload) {
  return run_updater_task(updater, [opstamp, payload = std::move(payload)](SegmentUpdater& self) -> Result<void> {
    // The registers change only once purging has succeeded, and before the save, which reads the
    // committed metas from them. A failed save returns before collection, so this commit removes
    // no files of the earlier meta record. Merges come last, so the policy sees the segments as
    // committed.
    Result<std::vector<SegmentEntry>> purged = self.purge_deletes(opstamp);
    if (!purged) return std::unexpected(std::move(purged.error()));
    self.segment_manager().commit(std::move(*purged));
    if (Result<void> saved = self.save_metas(opstamp, payload); !saved) return saved;
    (void)garbage_collect_files(self);
    self.consider_merge_options();
    return {};
  });
}

Result<GarbageCollectionResult> garbage_collect_files(const SegmentUpdater& updater) {
  quelto::log::info(kSegmentUpdaterTasksLog, "Running garbage collection");
  const Index index = updater.index();
  // The living files are passed as a callback, so they are listed when the directory asks for them
  // and not before the call.
  return index.directory().garbage_collect([&updater] {
    PathSet living;
    for (const std::string& file : updater.list_files()) living.insert(Path(file));
    return living;
  });
}

}  // namespace korvane
