// Watches one file (the index's "meta.json") for changes: a background
// thread computes the file's CRC-32 at every poll and, when it differs from
// the last one seen (or on the first one it manages to compute), broadcasts
// to the subscribed callbacks and waits until they ran. The first
// subscription starts the thread; dropping the watcher stops it at its next
// turn (a sleeping thread is woken). The thread is never joined.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "index_engine/common/error.h"
#include "index_engine/directory/watch_event_router.h"

namespace korvane {

struct FileWatcherOptions {
  std::chrono::milliseconds poll_interval{500};
  // Seams for tests: called by the watcher thread after each poll (before it
  // waits for the next) and once when it ends.
  std::function<void()> after_poll;
  std::function<void()> on_thread_end;
};

class FileWatcher {
 public:
  explicit FileWatcher(Path path, FileWatcherOptions options = {});
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  ~FileWatcher();

  WatchSubscription watch(WatchCallback callback);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvane
