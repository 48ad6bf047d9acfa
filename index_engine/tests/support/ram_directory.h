// A directory held in memory, for tests, that can be told to fail: opening a
// named file for writing, writing to it, or finishing it. A file is named by
// the end of its path (".fast" matches every fast-field file), so a test
// need not know a segment's id. Clones share the files and the faults, and
// record, in order, every file created and every file finished.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/directory/directory.h"

namespace korvane::testing {

enum class FaultOn : uint8_t { Open, Write, Finish };

class RamDirectory final : public Directory {
 public:
  RamDirectory();

  // From now on, the operation fails on every file whose path ends with
  // `path_suffix`.
  void inject_fault(FaultOn operation, std::string path_suffix) const;

  // Paths in the order their files were created / finished.
  std::vector<std::string> created() const;
  std::vector<std::string> finished() const;
  // Whether a file was finished; its bytes as written so far.
  bool is_finished(const std::string& path_suffix) const;
  std::vector<std::string> paths() const;

  std::unique_ptr<Directory> clone_boxed() const override;
  std::string debug() const override { return "RamDirectory"; }
  std::expected<std::shared_ptr<const ByteSource>, OpenReadError> open_byte_source(
      const Path& path) const override;
  std::expected<void, DeleteError> delete_file(const Path& path) const override;
  std::expected<bool, OpenReadError> exists(const Path& path) const override;
  std::expected<BufferedFileWriter, OpenWriteError> open_write(const Path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& path) const override;
  IoResult<void> atomic_write(const Path& path, std::span<const uint8_t> bytes) const override;
  IoResult<void> sync_folder() const override { return {}; }
  std::expected<LockGuard, LockAcquireError> acquire_lock(const LockFileSpec& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;

  struct State;

 private:
  explicit RamDirectory(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

// A new index over a fresh RAM directory (managed, with the meta file
// written), and the directory to inject faults into.
struct RamIndex {
  RamDirectory directory;
  Index index;
};
RamIndex create_ram_index(const Schema& schema, IndexSettings settings = {});

}  // namespace korvane::testing
