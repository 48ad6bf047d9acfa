#include "src/files/fs_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>

#include "common/log.h"
#include "common/thread.h"
#include "src/files/exclusions.h"
#include "src/files/held_changes.h"
#include "src/files/stop_wait.h"
#include "src/files/watch_rescan.h"

namespace quelto::files {
namespace {

using WatchClock = std::chrono::steady_clock;

constexpr std::string_view kFsWatcherLog = "app::files::fs_watcher";
// A source that keeps failing is asked again only after this pause.
constexpr std::chrono::seconds kRetryPause{1};
// How often the reader looks again whether a due rescan can start while
// another still runs.
constexpr std::chrono::seconds kRescanBusyPause{1};

// A rescan for the watch's own thread to run.
struct RescanJob {
  // The folders to compare with the index; none: the whole tree.
  std::optional<std::vector<std::string>> folders;
};

// What the reader and the watch's own thread share, under `mutex`.
struct WatchShared {
  std::mutex mutex;
  std::condition_variable_any wake;  // the own thread's
  HeldChanges held;
  // When the oldest held change came: it goes to the index one settle
  // period later.
  std::optional<WatchClock::time_point> held_since;
  std::optional<RescanJob> job;
  bool rescanning = false;

  // Under `mutex`.
  void hold_since_now() {
    if (held_since) return;
    held_since = WatchClock::now();
    wake.notify_all();
  }
};

// The watch's own thread: hands the held changes to the index once they
// have settled, and runs the rescans the reader asks for. Hands over what is
// held once `stop` is requested, then returns.
class WatchIndexer {
 public:
  WatchIndexer(const std::string& root, FileIndexSink& sink, const WatchSettings& settings, WatchShared& shared)
      : root_(root), sink_(sink), settings_(settings), shared_(shared) {}

  void run(std::stop_token stop) {
    std::unique_lock lock(shared_.mutex);
    while (!stop.stop_requested()) {
      if (shared_.job) {
        RescanJob job = std::move(*shared_.job);
        shared_.job.reset();
        shared_.rescanning = true;
        lock.unlock();
        rescan(job, stop);
        lock.lock();
        shared_.rescanning = false;
        continue;
      }
      if (settled()) {
        lock.unlock();
        hand_over_now();
        lock.lock();
        continue;
      }
      if (shared_.held_since) {
        shared_.wake.wait_until(lock, stop, *shared_.held_since + hold_for_,
                                [&] { return shared_.job.has_value() || settled(); });
      } else {
        // Until a change comes to be held (its settle period starts) or a rescan.
        shared_.wake.wait(lock, stop, [&] { return shared_.job.has_value() || shared_.held_since.has_value(); });
      }
    }
    lock.unlock();
    hand_over_now();
  }

 private:
  // Under the mutex.
  bool settled() const { return shared_.held_since && WatchClock::now() >= *shared_.held_since + hold_for_; }

  void hand_over_now() {
    HeldChanges batch;
    {
      std::lock_guard lock(shared_.mutex);
      batch = shared_.held.take();
      shared_.held_since.reset();
      hold_for_ = batch.size() >= settings_.busy_changes ? settings_.busy_settle : settings_.settle;
    }
    batch.hand_over(sink_, settings_.exclude);
  }

  void rescan(const RescanJob& job, std::stop_token stop) {
    // The index is read as it stands with everything reported so far.
    hand_over_now();
    const auto started = WatchClock::now();
    const std::function<void(const std::string&)> recheck = [&](const std::string& path) {
      std::lock_guard lock(shared_.mutex);
      shared_.held.recheck(path);
      shared_.hold_since_now();
    };
    const std::function<void()> meanwhile = [&] {
      bool due = false;
      {
        std::lock_guard lock(shared_.mutex);
        due = settled();
      }
      if (due) hand_over_now();
    };
    const size_t differences =
        rescan_differences({root_, job.folders, settings_.exclude}, sink_, recheck, meanwhile, stop);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(WatchClock::now() - started);
    if (job.folders)
      log::info(kFsWatcherLog, "rescanned {} folders below {} in {} ms: {} paths to look at again",
                job.folders->size(), root_, took.count(), differences);
    else
      log::info(kFsWatcherLog, "rescanned {} in {} ms: {} paths to look at again", root_, took.count(), differences);
  }

  const std::string& root_;
  FileIndexSink& sink_;
  const WatchSettings& settings_;
  WatchShared& shared_;
  // How long the changes now held wait; under the mutex.
  std::chrono::milliseconds hold_for_ = settings_.settle;
};

// The next report; none once `stop` is requested, a rescan is (`rescan` is
// the token of the next rescan request, when there can be one), or
// `deadline` has passed.
std::expected<std::optional<platform::FsEvent>, common::IoError> next_report(platform::FsEventSource& source,
                                                                              std::stop_token stop,
                                                                              std::stop_token rescan,
                                                                              WatchClock::time_point deadline) {
  if (!rescan.stop_possible()) return source.next_until(stop, deadline);
  std::stop_source wake;
  std::stop_callback on_stop(stop, [&] { wake.request_stop(); });
  std::stop_callback on_rescan(rescan, [&] { wake.request_stop(); });
  return source.next_until(wake.get_token(), deadline);
}

// The reader's side of the rescans: which is due, and when it may start.
class RescanSchedule {
 public:
  RescanSchedule(const WatchSettings& settings, bool whole_tree_due)
      : settings_(settings), whole_due_(whole_tree_due) {}

  void whole_tree() { whole_due_ = true; }
  // Reports were lost now; whether a rescan became due with them.
  bool lost() {
    last_loss_ = WatchClock::now();
    if (losses_due_) return false;
    losses_due_ = true;
    lost_since_ = last_loss_;
    return true;
  }
  bool due() const { return whole_due_ || losses_due_; }
  // When the due rescan may start; the far future when none is due.
  WatchClock::time_point start_at() const {
    if (whole_due_) return WatchClock::time_point::min();
    if (!losses_due_) return WatchClock::time_point::max();
    return std::min(last_loss_ + settings_.quiet, lost_since_ + settings_.rescan_spacing);
  }
  // The rescan to start now: it covers every loss so far.
  RescanJob take(platform::FsEventSource& source) {
    RescanJob job;
    // The source looks at its folders after lost reports, also to watch the
    // folders whose reports were lost; the whole tree needs no list.
    if (losses_due_) job.folders = source.changed_folders();
    if (whole_due_) job.folders.reset();
    whole_due_ = false;
    losses_due_ = false;
    return job;
  }

 private:
  const WatchSettings& settings_;
  bool whole_due_;
  bool losses_due_ = false;
  WatchClock::time_point lost_since_{}, last_loss_{};
};

// Reads the reports of `source` into `shared` until `stop`, and starts the
// rescans that fall due.
void take_reports_in(const std::string& root, platform::FsEventSource& source, const WatchSettings& settings,
                     WatchShared& shared, std::stop_token stop) {
  uint64_t rescans_taken = settings.rescans ? settings.rescans->current().first : 0;
  RescanSchedule schedule(settings, settings.rescan_first);
  while (!stop.stop_requested()) {
    std::stop_token next_rescan;
    if (settings.rescans) {
      const auto [made, next] = settings.rescans->current();
      if (made != rescans_taken) {
        schedule.whole_tree();
        log::info(kFsWatcherLog, "the index may lack changes below {}; rescanning it", root);
      }
      rescans_taken = made;
      next_rescan = next;
    }
    auto deadline = WatchClock::time_point::max();
    if (schedule.due()) {
      const auto now = WatchClock::now();
      deadline = schedule.start_at();
      if (now >= deadline) {
        bool idle = false;
        {
          std::lock_guard lock(shared.mutex);
          idle = !shared.rescanning && !shared.job;
        }
        if (idle) {
          // Only the reader posts rescans: the own thread stays idle meanwhile.
          RescanJob job = schedule.take(source);
          std::lock_guard lock(shared.mutex);
          shared.job = std::move(job);
          shared.wake.notify_all();
          continue;
        }
        deadline = now + kRescanBusyPause;
      }
    }
    auto received = next_report(source, stop, next_rescan, deadline);
    if (!received) {
      log::error(kFsWatcherLog, "watch error: {}", received.error().debug());
      wait_or_stop(stop, kRetryPause);
      continue;
    }
    if (!received->has_value()) continue;  // stopped, a rescan is due, or one may start
    const platform::FsEvent& event = **received;
    if (!event.path && event.change) {
      if (schedule.lost()) log::warn(kFsWatcherLog, "change reports below {} were lost; rescanning it", root);
      continue;
    }
    if (!event.path || !event.change) {
      log::error(kFsWatcherLog, "broken event: {}", platform::fs_event_debug(event));
      continue;
    }
    const std::string& path = *event.path;
    if (!watch_indexable(path)) continue;
    const bool removed = *event.change == platform::FsChange::Removed;
    if (!removed && excludes_entry(path, settings.exclude)) continue;
    std::lock_guard lock(shared.mutex);
    if (removed) shared.held.removed(path, event.folder);
    else shared.held.changed(path, event.created);
    shared.hold_since_now();
  }
}

}  // namespace

void RescanRequests::request() {
  std::lock_guard lock(mutex_);
  ++made_;
  next_.request_stop();
  next_ = std::stop_source();
}

std::pair<uint64_t, std::stop_token> RescanRequests::current() const {
  std::lock_guard lock(mutex_);
  return {made_, next_.get_token()};
}

void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   const WatchSettings& settings, std::stop_token stop) {
  auto source = watchers.watch(root);
  if (!source) {
    log::error(kFsWatcherLog, "Some({})", source.error().debug());
    log::error(kFsWatcherLog, "watch {} err ", root);
    return;
  }
  log::info(kFsWatcherLog, "fs watcher started");
  if (settings.rescan_first) log::info(kFsWatcherLog, "the index may lack changes below {}; rescanning it", root);
  WatchShared shared;
  std::stop_source indexer_stop;
  common::NamedThread indexer("fs-index " + root, [&] {
    try {
      WatchIndexer(root, sink, settings, shared).run(indexer_stop.get_token());
    } catch (const std::exception& e) {
      log::error(kFsWatcherLog, "the index of {} is no longer kept: {}", root, e.what());
    }
  });
  // The own thread ends with the reader, however the reader ends.
  struct StopIndexer {
    std::stop_source& stop;
    common::NamedThread& thread;
    ~StopIndexer() {
      stop.request_stop();
      if (thread.joinable()) thread.join();
    }
  } stop_indexer{indexer_stop, indexer};
  take_reports_in(root, **source, settings, shared, stop);
}

void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, WatchSettings settings, const ThreadStarter& start_thread) {
  if (!settings.rescans) settings.rescans = std::make_shared<RescanRequests>();
  sink.on_commits_resumed([rescans = settings.rescans] { rescans->request(); });
  for (const auto& root : roots) {
    start_thread("fs-watch " + root, [root, &watchers, &sink, settings](std::stop_token stop) {
      try {
        fs_watch_loop(root, watchers, sink, settings, stop);
      } catch (const std::exception& e) {
        log::error(kFsWatcherLog, "watch {} ended: {}", root, e.what());
      }
    });
  }
}

}  // namespace quelto::files
