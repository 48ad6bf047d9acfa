// `MmapDirectory`: the `Directory` over one folder of the local file system.
// Files are read through read-only memory maps handed out as shared views;
// a cache of weak references maps a file only once while any view on it is
// alive (the cache is keyed by path alone, so a file replaced on disk is not
// seen until every view on the old mapping is gone); an entry leaves the
// cache with its mapping's last view. Writes go through a
// plain file writer whose `finish` syncs the file; `atomic_write` goes
// through a temporary file in the same folder; lock files are `flock` locks
// taken on a freshly opened descriptor, so they exclude other threads of
// this process as well as other processes. The folder's "meta.json" is
// watched by a `FileWatcher` started on the first `watch`.
#pragma once

#include <memory>

#include "index_engine/directory/directory.h"
#include "index_engine/directory/file_watcher.h"

namespace korvane {

class MmapDirectory final : public Directory {
 public:
  // Nothing is created or locked on disk. Errors carry the path as given.
  static std::expected<MmapDirectory, OpenDirectoryError> open(const Path& path,
                                                                FileWatcherOptions watcher_options = {});

  const Path& root_path() const;
  // The entries of the mapping cache: one per file with a live view.
  size_t num_cached_mappings() const;

  std::unique_ptr<Directory> clone_boxed() const override;
  std::string debug() const override;
  std::expected<std::shared_ptr<const ByteSource>, OpenReadError> open_byte_source(
      const Path& path) const override;
  std::expected<void, DeleteError> delete_file(const Path& path) const override;
  std::expected<bool, OpenReadError> exists(const Path& path) const override;
  std::expected<BufferedFileWriter, OpenWriteError> open_write(const Path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override;
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_folder() const override;
  std::expected<LockGuard, LockAcquireError> acquire_lock(const LockFileSpec& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;

 private:
  struct State;
  explicit MmapDirectory(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace korvane
