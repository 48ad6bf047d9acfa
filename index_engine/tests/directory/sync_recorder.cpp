/*
 * Defines fsync and fdatasync for the whole program, so that a sync is noted before it goes on to
 * the C library. A living SyncRecorder owns the vector that the file-level pointer names, and each
 * sync appends one event to it. Without a recorder the sync is only forwarded. One mutex guards
 * both the pointer and the vector, since syncs may come from several threads.
 */
#include "index_engine/tests/directory/sync_recorder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

namespace korvane::testing {
namespace {

std::mutex recording_mutex;
std::vector<SyncEvent>* recording = nullptr;

void record(int fd) {
  std::lock_guard lock(recording_mutex);
  if (recording == nullptr) return;
  SyncEvent event;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating zero, so the string takes its length from n; on failure the
  // path stays empty.
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n > 0) event.path = std::string(target, static_cast<size_t>(n));
  struct stat info;
  if (::fstat(fd, &info) == 0) {
    event.is_folder = S_ISDIR(info.st_mode);
    if (!event.is_folder) event.size = static_cast<uint64_t>(info.st_size);
  }
  recording->push_back(std::move(event));
}

using SyncFunction = int (*)(int);

SyncFunction next_sync(const char* name) {
  auto* found = reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name));
  if (found == nullptr) ::abort();
  return found;
}

}  // namespace

SyncRecorder::SyncRecorder() {
  std::lock_guard lock(recording_mutex);
  if (recording != nullptr) throw std::logic_error("one sync recorder at a time");
  recording = new std::vector<SyncEvent>();
}

SyncRecorder::~SyncRecorder() {
  std::lock_guard lock(recording_mutex);
  delete recording;
  recording = nullptr;
}

std::vector<SyncEvent> SyncRecorder::events() const {
  std::lock_guard lock(recording_mutex);
  return *recording;
}

}  // namespace korvane::testing

// The syncs of the whole test program pass through here on their way to
// the C library.
extern "C" int fsync(int fd) {
  // RTLD_NEXT skips this definition, which would otherwise call itself; the static keeps the
  // lookup to the first call.
  static const auto real = korvane::testing::next_sync("fsync");
  korvane::testing::record(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = korvane::testing::next_sync("fdatasync");
  korvane::testing::record(fd);
  return real(fd);
}
