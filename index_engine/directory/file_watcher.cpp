/*
 * A detached thread polls one file and tells subscribers when its checksum changes. The thread and
 * the watcher share ownership of one state block, so the block outlives the watcher for as long as
 * the thread still runs. The state moves from not started to running on the first subscription and
 * to stop requested in the destructor, and never back.
 */
#include "index_engine/directory/file_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/crc32.h"
#include "common/log.h"
#include "common/thread.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

constexpr std::string_view kFileWatcherLog = "korvane::directory::file_watcher";

enum State : int { kNotStarted = 0, kRunning = 1, kStopRequested = 2 };

// The CRC-32 of the whole file, or nothing when it cannot be read.
std::optional<uint32_t> file_checksum(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const IoError error = IoError::last_os_error();
    quelto::log::warn(kFileWatcherLog, "Failed to open meta file {}: {}", debug_path(path), error.debug());
    return std::nullopt;
  }
  quelto::common::Crc32 crc;
  std::array<uint8_t, 8192> buffer;
  std::optional<uint32_t> result;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error leaves the result empty, so a checksum of half a file is never compared.
    if (n < 0) break;
    if (n == 0) {
      result = crc.value();
      break;
    }
    crc.update(std::span(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return result;
}

}  // namespace

struct FileWatcher::Shared {
  Path path;
  FileWatcherOptions options;
  WatchEventRouter router;
  std::atomic<int> state{kNotStarted};
  std::mutex mutex;
  std::condition_variable stop_requested;

  void run();
  // Waits one poll interval; false once a stop was requested.
  bool wait_for_next_turn();
};

bool FileWatcher::Shared::wait_for_next_turn() {
  std::unique_lock lock(mutex);
  // The predicate sees a stop requested before the wait began, and a spurious wake-up does not cut
  // the interval short.
  stop_requested.wait_for(lock, options.poll_interval, [this] { return state.load() != kRunning; });
  return state.load() == kRunning;
}

void FileWatcher::Shared::run() {
  std::optional<uint32_t> remembered;
  while (state.load() == kRunning) {
    const std::optional<uint32_t> checksum = file_checksum(path);
    // An unreadable file keeps the remembered value: if it vanishes and returns with the same
    // content, nobody is called.
    if (checksum && checksum != remembered) {
      quelto::log::info(kFileWatcherLog, "Meta file {} was modified", debug_path(path));
      router.broadcast().wait();
      remembered = checksum;
    }
    if (options.after_poll) options.after_poll();
    if (!wait_for_next_turn()) break;
  }
  if (options.on_thread_end) options.on_thread_end();
}

FileWatcher::FileWatcher(Path path, FileWatcherOptions options) : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  shared_->options = std::move(options);
}

FileWatcher::~FileWatcher() {
  {
    std::lock_guard lock(shared_->mutex);
    // Stored under the mutex so that the change cannot fall between the waiter's check and its
    // sleep, where the notification would be lost.
    shared_->state.store(kStopRequested);
  }
  shared_->stop_requested.notify_all();
}

WatchSubscription FileWatcher::watch(WatchCallback callback) {
  // Subscribed before the thread starts, so that the first broadcast reaches this callback.
  WatchSubscription subscription = shared_->router.subscribe(std::move(callback));
  int expected = kNotStarted;
  if (shared_->state.compare_exchange_strong(expected, kRunning)) {
    try {
      quelto::common::spawn_detached("thread-korvane-meta-file-watcher", [shared = shared_] { shared->run(); });
    } catch (const std::system_error&) {
      fatal("Failed to spawn meta file watcher thread");
    }
  }
  return subscription;
}

}  // namespace korvane
