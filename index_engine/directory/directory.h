// `Directory`: the engine's only way to the file system. An index lives in
// one folder; every path given to a directory is relative to that folder.
// Reads hand out `FileSlice`s over shared read-only bytes; writes hand out a
// `BufferedFileWriter` whose file is complete only once it is finished;
// small files are replaced whole by `atomic_write`; lock files coordinate
// writers and readers across threads and processes; `watch` tells when the
// index's meta file changed. Directories are shared between threads, and
// copies made by `clone_boxed` share one state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/directory/buffered_file_writer.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/directory/watch_event_router.h"

namespace korvane {

// A lock file: its path relative to the index folder, and whether taking it
// waits for the holder (blocking) or fails at once with `LockBusy`.
struct LockFileSpec {
  Path filepath;
  bool blocking = false;

  // Held by the index writer while it exists.
  static LockFileSpec writer_lock() { return {".korvane-writer.lock", false}; }
  // Held by garbage collection while it compares files and by a reader
  // while it reloads.
  static LockFileSpec meta_lock() { return {".korvane-meta.lock", true}; }
};

// Holds a lock until it is dropped; what releasing means belongs to the
// directory that made it.
class LockGuard {
 public:
  explicit LockGuard(std::function<void()> release) : release_(std::move(release)) {}
  LockGuard(LockGuard&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  LockGuard& operator=(LockGuard&&) = delete;
  LockGuard(const LockGuard&) = delete;
  ~LockGuard() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

class Directory {
 public:
  virtual ~Directory() = default;

  virtual std::unique_ptr<Directory> clone_boxed() const = 0;
  virtual std::string debug() const = 0;

  // The file's readable content as a shared byte source.
  virtual std::expected<std::shared_ptr<const ByteSource>, OpenReadError> open_byte_source(
      const Path& path) const = 0;
  virtual std::expected<FileSlice, OpenReadError> open_read(const Path& path) const;
  virtual std::expected<void, DeleteError> delete_file(const Path& path) const = 0;
  virtual std::expected<bool, OpenReadError> exists(const Path& path) const = 0;
  // Creates the file; it must not exist yet.
  virtual std::expected<BufferedFileWriter, OpenWriteError> open_write(const Path& path) const = 0;
  virtual std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const = 0;
  // Replaces the file whole: a reader sees the old or the new content.
  virtual IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const = 0;
  // Makes creations and renames in the folder durable.
  virtual IoResult<void> sync_folder() const = 0;
  virtual std::expected<LockGuard, LockAcquireError> acquire_lock(const LockFileSpec& lock) const = 0;
  virtual Result<WatchSubscription> watch(WatchCallback callback) const = 0;
};

}  // namespace korvane
