#include "index_engine/indexer/segment_updater_tasks.h"

#include <exception>
#include <future>

#include "common/log.h"

namespace korvane {

namespace {

constexpr std::string_view kUpdaterTarget = "korvane::indexer::segment_updater";

// One queued piece of work: owns the body, an updater clone and the promise
// that answers the waiting caller. Dropping it unanswered breaks the promise.
struct UpdaterTask {
  std::shared_ptr<SegmentUpdater> updater;
  std::function<Result<void>(SegmentUpdater&)> body;
  std::promise<Result<void>> answer;

  void run() {
    std::optional<Result<void>> result;
    try {
      result = body(*updater);
    } catch (...) {
      result.reset();
    }
    body = nullptr;
    updater.reset();
    if (result) answer.set_value(std::move(*result));
    else answer = std::promise<Result<void>>();  // the old one breaks
  }
};

}  // namespace

Result<void> run_updater_task(const std::shared_ptr<SegmentUpdater>& updater,
                              std::function<Result<void>(SegmentUpdater&)> body) {
  if (updater->is_killed()) return std::unexpected(EngineError::system_error(std::string(kUpdaterKilled)));
  auto task = std::make_shared<UpdaterTask>(UpdaterTask{updater, std::move(body), {}});
  std::future<Result<void>> answer = task->answer.get_future();
  updater->updater_pool().submit([task = std::move(task)]() mutable {
    task->run();
    task.reset();
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(EngineError::system_error(std::string(kUpdaterTaskLost)));
  }
}

Result<void> schedule_add_segment_blocking(const std::shared_ptr<SegmentUpdater>& updater, SegmentEntry entry) {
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
  quelto::log::info(kUpdaterTarget, "Running garbage collection");
  const Index index = updater.index();
  return index.directory().garbage_collect([&updater] {
    PathSet living;
    for (const std::string& file : updater.list_files()) living.insert(Path(file));
    return living;
  });
}

}  // namespace korvane
