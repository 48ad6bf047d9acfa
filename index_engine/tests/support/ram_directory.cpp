/*
 * Keeps a directory's files in memory for tests and lets them make chosen operations fail. The
 * directory, its clones and its file writers share one state behind a mutex, so a fault injected
 * through one of them acts on all, and files and records are seen by all. open_write registers an
 * empty file that its writer then appends to, while reads return copies. create_ram_index puts an
 * index on a clone and returns the original beside it.
 */
#include "index_engine/tests/support/ram_directory.h"

#include <algorithm>
#include <stdexcept>

#include "index_engine/core/index_meta.h"
#include "index_engine/directory/managed_directory.h"

namespace korvane::testing {

// One mutex guards all of this, including the bytes of the files, which writers append to while
// other threads may read.
struct RamDirectory::State {
  mutable std::mutex mutex;
  // The bytes are shared with the writer of the file, so a writer can go on after its file has
  // been deleted or replaced.
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files;
  // Entries are never removed, so a fault keeps failing from its injection on.
  std::vector<std::pair<FaultOn, std::string>> faults;
  std::vector<std::string> created;
  std::vector<std::string> finished;

  // The caller must hold the mutex; locking it here again would deadlock. A fault is matched by
  // the end of the path, so ".store" hits "a.store".
  bool faulty(FaultOn operation, const std::string& path) const {
    return std::any_of(faults.begin(), faults.end(), [&](const auto& fault) {
      return fault.first == operation && path.ends_with(fault.second);
    });
  }
};

namespace {

IoError injected(const std::string& path) { return IoError(IoErrorKind::Other, "injected fault on " + path); }

// Holds the shared state itself, so it may outlive the RamDirectory it came from.
class RamFileWriter final : public FinishableWriter {
 public:
  RamFileWriter(std::shared_ptr<RamDirectory::State> state, std::string path,
                std::shared_ptr<std::vector<uint8_t>> bytes)
      : state_(std::move(state)), path_(std::move(path)), bytes_(std::move(bytes)) {}

  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(state_->mutex);
    // Checked before the append, so a failed write leaves the file unchanged.
    if (state_->faulty(FaultOn::Write, path_)) return std::unexpected(injected(path_));
    // The bytes can be read at once, without waiting for finish.
    bytes_->insert(bytes_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return {}; }
  IoResult<void> finish() override {
    std::lock_guard lock(state_->mutex);
    if (state_->faulty(FaultOn::Finish, path_)) return std::unexpected(injected(path_));
    // Finishing only records the path; an unfinished file is just as readable.
    state_->finished.push_back(path_);
    return {};
  }

 private:
  std::shared_ptr<RamDirectory::State> state_;
  std::string path_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

RamDirectory::RamDirectory() : state_(std::make_shared<State>()) {}

// Also affects writers that are already open, as they look up the faults on each call.
void RamDirectory::inject_fault(FaultOn operation, std::string path_suffix) const {
  std::lock_guard lock(state_->mutex);
  state_->faults.emplace_back(operation, std::move(path_suffix));
}

std::vector<std::string> RamDirectory::created() const {
  std::lock_guard lock(state_->mutex);
  return state_->created;
}

std::vector<std::string> RamDirectory::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool RamDirectory::is_finished(const std::string& path_suffix) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->finished.begin(), state_->finished.end(),
                     [&](const std::string& path) { return path.ends_with(path_suffix); });
}

std::vector<std::string> RamDirectory::paths() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& [path, bytes] : state_->files) out.push_back(path);
  return out;
}

// The clone has the same files, faults and records, not a copy of them.
std::unique_ptr<Directory> RamDirectory::clone_boxed() const { return std::unique_ptr<Directory>(new RamDirectory(state_)); }

std::expected<std::shared_ptr<const ByteSource>, OpenReadError> RamDirectory::open_byte_source(
    const Path& path) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->files.find(path.string());
  if (found == state_->files.end()) return std::unexpected(OpenReadError::FileDoesNotExist{path});
  // Copies the bytes, so a reader keeps what it opened even if a writer appends later.
  return std::make_shared<OwnedBytesSource>(OwnedBytes::from_vec(*found->second));
}

std::expected<void, DeleteError> RamDirectory::delete_file(const Path& path) const {
  std::lock_guard lock(state_->mutex);
  // Drops only the map entry; a writer still open keeps its bytes.
  if (state_->files.erase(path.string()) == 0) return std::unexpected(DeleteError::FileDoesNotExist{path});
  return {};
}

std::expected<bool, OpenReadError> RamDirectory::exists(const Path& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->files.contains(path.string());
}

std::expected<BufferedFileWriter, OpenWriteError> RamDirectory::open_write(const Path& path) const {
  std::lock_guard lock(state_->mutex);
  const std::string name = path.string();
  // Tested before the file is registered, so a failed open leaves neither a file nor an entry in
  // created.
  if (state_->faulty(FaultOn::Open, name)) return std::unexpected(OpenWriteError::IoError{injected(name), path});
  if (state_->files.contains(name)) return std::unexpected(OpenWriteError::FileAlreadyExists{path});
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  // The file exists, empty, from here on, so a second open_write for the path is refused.
  state_->files.emplace(name, bytes);
  state_->created.push_back(name);
  return BufferedFileWriter(std::make_unique<RamFileWriter>(state_, name, std::move(bytes)));
}

std::expected<std::vector<uint8_t>, OpenReadError> RamDirectory::atomic_read(const Path& path) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->files.find(path.string());
  if (found == state_->files.end()) return std::unexpected(OpenReadError::FileDoesNotExist{path});
  return *found->second;
}

IoResult<void> RamDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  std::lock_guard lock(state_->mutex);
  // Puts a new vector in place instead of changing the old one. This path asks for no faults and
  // adds nothing to created or finished.
  state_->files[path.string()] = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
  return {};
}

std::expected<LockGuard, LockAcquireError> RamDirectory::acquire_lock(const LockFileSpec&) const {
  // No lock is kept, so acquiring succeeds even while another guard is held.
  return LockGuard(nullptr);
}

// The callback is dropped and never called.
Result<WatchSubscription> RamDirectory::watch(WatchCallback) const { return WatchSubscription(); }

RamIndex create_ram_index(const Schema& schema, IndexSettings settings) {
  RamDirectory directory;
  // The managed directory takes ownership of what it wraps, so it gets a clone and the original
  // stays for the caller.
  auto managed = ManagedDirectory::wrap(directory.clone_boxed());
  if (!managed) throw std::runtime_error("wrapping the RAM directory failed");
  const IndexMeta meta{.index_settings = std::move(settings), .segments = {}, .schema = schema, .opstamp = 0,
                       .payload = {}};
  // The meta file is written before the index is created from the same meta, so the directory and
  // the index agree from the start.
  if (!save_metas(meta, *managed)) throw std::runtime_error("writing the meta file failed");
  Index index = Index::create_from_metas(std::move(*managed), meta, SegmentMetaInventory());
  // The returned directory shares its state with the index, so faults injected later reach the
  // index's files.
  return RamIndex{std::move(directory), std::move(index)};
}

}  // namespace korvane::testing
