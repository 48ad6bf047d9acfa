// Thin POSIX file helpers for the memory-mapped directory: an owned file
// descriptor, whole-file reads, the plain file writer, folder syncs and the
// atomic replacement of a file through a temporary file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"

namespace korvane {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC, retried when interrupted.
IoResult<UniqueFd> open_fd(const Path& path, int flags, unsigned mode = 0666);
IoResult<std::vector<uint8_t>> read_to_end(int fd);
IoResult<void> write_all_fd(int fd, std::span<const uint8_t> bytes);
IoResult<void> fsync_fd(int fd);
IoResult<void> sync_folder_at(const Path& folder);

// Replaces `path` with `bytes`: a temporary ".tmpXXXXXX" file in the same
// folder is written, synced and renamed over it, then the folder is synced.
// The destination holds the old or the new content, never a part; a failure
// before the rename removes the temporary file.
IoResult<void> atomic_replace(const Path& path, std::span<const uint8_t> bytes);

// Whether `name` is that of a temporary file of `atomic_replace`: ".tmp"
// followed by exactly six ASCII letters or digits.
bool is_temp_file_name(std::string_view name);

// Removes the temporary files of `atomic_replace` that a process left in
// `folder` when it ended in the middle of a replacement. The caller makes
// sure that no replacement in the folder is under way. Returns the names
// removed; a file that cannot be removed stays, without an error.
std::vector<std::string> remove_temp_files(const Path& folder);

// Writes straight to an open file; `finish` syncs it to disk, dropping it
// closes the file.
class PlainFileWriter final : public FinishableWriter {
 public:
  explicit PlainFileWriter(UniqueFd fd) : fd_(std::move(fd)) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override { return {}; }
  IoResult<void> finish() override { return fsync_fd(fd_.get()); }

 private:
  UniqueFd fd_;
};

}  // namespace korvane
