#include "index_engine/directory/mmap_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "common/log.h"
#include "index_engine/directory/lock_file.h"
#include "index_engine/directory/posix_file.h"

namespace korvane {
namespace {

constexpr std::string_view kMmapDirectoryLog = "korvane::directory::mmap_directory";

class MappedFile;

// The live mappings by path, so that a file is mapped once while any view
// on it is alive. A mapping takes its own entry out when it dies: segment
// names never repeat, so entries left for dead mappings would pile up for
// as long as the process runs.
struct MapCache {
  std::mutex mutex;
  std::unordered_map<Path, std::weak_ptr<const MappedFile>> entries;

  // Called by a dying mapping; an entry already replaced by a newer, live
  // mapping of the same path stays.
  void forget(const Path& path) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(path); it != entries.end() && it->second.expired()) entries.erase(it);
  }
};

// A read-only mapping of a whole file; unmapped with its last owner.
class MappedFile {
 public:
  MappedFile(void* address, size_t length, std::weak_ptr<MapCache> cache, Path path)
      : address_(address), length_(length), cache_(std::move(cache)), path_(std::move(path)) {}
  MappedFile(const MappedFile&) = delete;
  ~MappedFile() {
    ::munmap(address_, length_);
    if (auto cache = cache_.lock()) cache->forget(path_);
  }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(address_), length_}; }

 private:
  void* address_;
  size_t length_;
  std::weak_ptr<MapCache> cache_;
  Path path_;
};

IoResult<std::shared_ptr<const MappedFile>> map_whole_file(int fd, size_t length, const std::shared_ptr<MapCache>& cache,
                                                           const Path& path) {
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return std::unexpected(IoError::last_os_error());
  return std::make_shared<const MappedFile>(address, length, cache, path);
}

OwnedBytes view_of(const std::shared_ptr<const MappedFile>& mapping) {
  return OwnedBytes::with_owner(mapping, mapping->bytes());
}

}  // namespace

struct MmapDirectory::State {
  State(Path root, FileWatcherOptions options)
      : root_path(std::move(root)), meta_watcher(root_path / "meta.json", std::move(options)) {}

  Path root_path;
  std::shared_ptr<MapCache> cache = std::make_shared<MapCache>();
  FileWatcher meta_watcher;

  std::expected<OwnedBytes, OpenReadError> open_mapped(const Path& full_path);
};

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const Path& path,
                                                                     FileWatcherOptions watcher_options) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(OpenDirectoryError::DoesNotExist{path});
  std::error_code ec;
  Path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(OpenDirectoryError::IoError{IoError::from_errno(ec.value()), path});
  if (!std::filesystem::is_directory(canonical, ec)) return std::unexpected(OpenDirectoryError::NotADirectory{path});
  return MmapDirectory(std::make_shared<State>(std::move(canonical), std::move(watcher_options)));
}

const Path& MmapDirectory::root_path() const { return state_->root_path; }

std::unique_ptr<Directory> MmapDirectory::clone_boxed() const { return std::make_unique<MmapDirectory>(*this); }

std::string MmapDirectory::debug() const { return "MmapDirectory(" + debug_path(state_->root_path) + ")"; }

std::expected<OwnedBytes, OpenReadError> MmapDirectory::State::open_mapped(const Path& full_path) {
  // Held across the open and the mapping: concurrent opens are served one
  // after the other, and a file is mapped once. No mapping dies while it is
  // held (each one found or made here is returned in a view), so a dying
  // mapping never waits on it from this thread.
  std::lock_guard lock(cache->mutex);
  if (auto it = cache->entries.find(full_path); it != cache->entries.end()) {
    if (auto mapping = it->second.lock()) return view_of(mapping);
    cache->entries.erase(it);
  }
  auto fd = open_fd(full_path, O_RDONLY);
  if (!fd) {
    if (fd.error().kind() == IoErrorKind::NotFound) return std::unexpected(OpenReadError::FileDoesNotExist{full_path});
    return std::unexpected(OpenReadError::IoError{fd.error(), full_path});
  }
  struct stat info;
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(OpenReadError::IoError{IoError::last_os_error(), full_path});
  if (info.st_size == 0) return OwnedBytes::empty();
  auto mapping = map_whole_file(fd->get(), static_cast<size_t>(info.st_size), cache, full_path);
  if (!mapping) return std::unexpected(OpenReadError::IoError{mapping.error(), full_path});
  cache->entries[full_path] = *mapping;
  return view_of(*mapping);
}

size_t MmapDirectory::num_cached_mappings() const {
  std::lock_guard lock(state_->cache->mutex);
  return state_->cache->entries.size();
}

std::expected<std::shared_ptr<const ByteSource>, OpenReadError> MmapDirectory::open_byte_source(
    const Path& path) const {
  quelto::log::debug(kMmapDirectoryLog, "Open Read {}", debug_path(path));
  auto bytes = state_->open_mapped(state_->root_path / path);
  if (!bytes) return std::unexpected(bytes.error());
  return std::make_shared<const OwnedBytesSource>(std::move(*bytes));
}

std::expected<void, DeleteError> MmapDirectory::delete_file(const Path& path) const {
  const Path full_path = state_->root_path / path;
  if (::unlink(full_path.c_str()) == 0) return {};
  const IoError error = IoError::last_os_error();
  if (error.kind() == IoErrorKind::NotFound) return std::unexpected(DeleteError::FileDoesNotExist{path});
  return std::unexpected(DeleteError::IoError{error, path});
}

std::expected<bool, OpenReadError> MmapDirectory::exists(const Path& path) const {
  struct stat info;
  return ::stat((state_->root_path / path).c_str(), &info) == 0;
}

std::expected<BufferedFileWriter, OpenWriteError> MmapDirectory::open_write(const Path& path) const {
  quelto::log::debug(kMmapDirectoryLog, "Open Write {}", debug_path(path));
  auto fd = open_fd(state_->root_path / path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd) {
    if (fd.error().kind() == IoErrorKind::AlreadyExists) return std::unexpected(OpenWriteError::FileAlreadyExists{path});
    return std::unexpected(OpenWriteError::IoError{fd.error(), path});
  }
  return BufferedFileWriter(std::make_unique<PlainFileWriter>(std::move(*fd)));
}

std::expected<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(const Path& path) const {
  auto fd = open_fd(state_->root_path / path, O_RDONLY);
  if (!fd) {
    if (fd.error().kind() == IoErrorKind::NotFound) return std::unexpected(OpenReadError::FileDoesNotExist{path});
    return std::unexpected(OpenReadError::IoError{fd.error(), path});
  }
  auto bytes = read_to_end(fd->get());
  if (!bytes) return std::unexpected(OpenReadError::IoError{bytes.error(), path});
  return std::move(*bytes);
}

IoResult<void> MmapDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  quelto::log::debug(kMmapDirectoryLog, "Atomic Write {}", debug_path(path));
  const Path full_path = state_->root_path / path;
  if (!full_path.has_relative_path() || !full_path.has_parent_path()) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "Path " + debug_path(full_path) + " does not have parent directory."));
  }
  return atomic_replace(full_path, bytes);
}

IoResult<void> MmapDirectory::sync_folder() const { return sync_folder_at(state_->root_path); }

std::expected<LockGuard, LockAcquireError> MmapDirectory::acquire_lock(const LockFileSpec& lock) const {
  const bool writer = lock.filepath == LockFileSpec::writer_lock().filepath;
  auto fd = lock_file(state_->root_path / lock.filepath, lock.blocking, writer ? LockUse::Writing : LockUse::Reading);
  if (!fd) return std::unexpected(fd.error());
  if (!*fd)
    quelto::log::debug(kMmapDirectoryLog, "No lock file {} in a folder that cannot be written",
                       debug_path(lock.filepath));
  // Files of an index are replaced by its writer alone (and once by its
  // creation, before any writer), and the holder of this lock is the only
  // writer: the temporary files present now are those of a writer that
  // ended in the middle of a replacement, and nobody else removes them.
  if (writer) {
    for (const std::string& name : remove_temp_files(state_->root_path))
      quelto::log::info(kMmapDirectoryLog, "Removed the temporary file {}", debug_path(Path(name)));
  }
  auto held = std::make_shared<std::optional<UniqueFd>>(std::move(*fd));
  return LockGuard([held, filepath = lock.filepath] {
    quelto::log::debug(kMmapDirectoryLog, "Releasing lock {}", debug_path(filepath));
    held->reset();
  });
}

Result<WatchSubscription> MmapDirectory::watch(WatchCallback callback) const {
  return state_->meta_watcher.watch(std::move(callback));
}

}  // namespace korvane
