// Small file operations the platform stand-ins share: replacing a file's
// content in one step (a reader sees the old content or the new, never a
// part), and an exclusive lock across processes and threads.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/io_error.h"

namespace quelto::platform {

// Writes `content` to a temporary file beside `path` (created exclusively,
// under a fresh name), flushes it to disk and renames it over `path`, which
// then has `mode`. The folder must exist.
std::expected<void, common::IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                                  mode_t mode = 0600);

// Writes all of `content` to the descriptor.
std::expected<void, common::IoError> write_all(int fd, std::string_view content);

// The whole content of a file.
std::expected<std::string, common::IoError> read_whole_file(const std::filesystem::path& path);

// An exclusive `flock` on `path` (created when missing, owner-only), held until the
// object goes. A fresh descriptor per lock, so that two threads of one
// process exclude each other as two processes do.
class FileLock {
 public:
  static std::expected<FileLock, common::IoError> acquire(const std::filesystem::path& path);
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quelto::platform
