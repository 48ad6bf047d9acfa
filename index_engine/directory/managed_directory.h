// `ManagedDirectory`: the directory the index works through. It wraps
// another directory and adds three things:
//  - it records in ".managed.json" every file the engine creates through it
//    (paths starting with "." excepted), so that a garbage collection can
//    later delete those no longer needed, and never any other file;
//  - every file written through `open_write` is closed with the footer;
//  - `open_read` takes the footer off again and refuses files of another
//    index format.
// Copies share the record of managed files. Lock order: the record's lock
// first, then the meta lock file.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "index_engine/directory/directory.h"
#include "index_engine/directory/footer.h"

namespace korvane {

using PathSet = std::unordered_set<Path>;

struct GarbageCollectionResult {
  std::vector<Path> deleted;  // in the order they were handled
  std::vector<Path> failed;   // still managed; tried again next time
};

class ManagedDirectory final : public Directory {
 public:
  static constexpr std::string_view kManagedFileName = ".managed.json";

  // Reads ".managed.json" through `directory` (a missing file is a new
  // folder); writes nothing.
  static Result<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory(ManagedDirectory&&) noexcept = default;

  // Deletes every managed file not in the living set that `living_files`
  // returns (called once, while the meta lock is held).
  Result<GarbageCollectionResult> garbage_collect(const std::function<PathSet()>& living_files) const;

  // Whether the CRC in the footer of `path` matches its body. Reads the
  // whole file, so it is never done on an ordinary open.
  std::expected<bool, OpenReadError> validate_checksum(const Path& path) const;
  // `open_read` of a file that is then read whole: the body is checked
  // against the CRC in its footer first, and a mismatch is `DataCorruption`
  // naming the file, so that damage is reported rather than taken as data.
  Result<FileSlice> open_read_verified(const Path& path) const;

  // The managed paths (a copy).
  PathSet managed_paths() const;

  std::unique_ptr<Directory> clone_boxed() const override;
  std::string debug() const override;
  std::expected<std::shared_ptr<const ByteSource>, OpenReadError> open_byte_source(
      const Path& path) const override;
  std::expected<FileSlice, OpenReadError> open_read(const Path& path) const override;
  std::expected<void, DeleteError> delete_file(const Path& path) const override;
  std::expected<bool, OpenReadError> exists(const Path& path) const override;
  // Registers the path, then creates the file. A registration that cannot
  // be saved fails the call and leaves the path unmanaged. When the file
  // cannot be created, a registration made by this call is taken back; if
  // that cannot be saved, its error is returned instead of the creation's.
  std::expected<BufferedFileWriter, OpenWriteError> open_write(const Path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override;
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_folder() const override;
  std::expected<LockGuard, LockAcquireError> acquire_lock(const LockFileSpec& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;

 private:
  struct MetaInformation {
    mutable std::shared_mutex lock;
    PathSet managed_paths;
  };
  // Whether a registration added the path (false: already managed or never
  // managed).
  using Registered = bool;

  ManagedDirectory(std::unique_ptr<Directory> directory, PathSet managed_paths);

  // The footer and the body of a file of this index format.
  std::expected<std::pair<Footer, FileSlice>, OpenReadError> open_with_footer(const Path& path) const;
  // Adds the path and saves the set. A failed registration leaves the set
  // (in memory and on disk) as it was.
  IoResult<Registered> register_file(const Path& path) const;
  // Takes back a registration whose file was never created. When the save
  // fails, the path stays managed, as ".managed.json" still lists it.
  IoResult<void> unregister_file(const Path& path) const;
  // Removes the path and saves the set, or puts it back when the save
  // fails. The caller holds the write lock.
  IoResult<void> remove_and_save(const Path& path) const;
  // Writes ".managed.json"; the caller holds the write lock.
  IoResult<void> save_managed_paths() const;

  std::unique_ptr<Directory> directory_;
  std::shared_ptr<MetaInformation> meta_informations_;
};

}  // namespace korvane
