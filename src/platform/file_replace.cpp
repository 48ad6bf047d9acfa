/*
 * Writes, reads and locks files through raw descriptors, with failures returned as IoError values.
 * A replacement is built in a temporary file in the same folder, because rename cannot cross file
 * systems. Each step towards the rename runs only if those before it succeeded, and the first
 * error is the one returned. A lock lasts as long as the descriptor it holds.
 */
#include "src/platform/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "src/platform/private_files.h"

namespace quelto::platform {

std::expected<void, common::IoError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::IoError::last_os_error());
    }
    // A write may take only part: if 4096 of 10000 bytes go out, the next pass writes the
    // remaining 5904.
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, common::IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                                  mode_t mode) {
  // A fresh name created exclusively: whatever lies in the folder under a
  // fixed name (a link planted to another file) is never written through.
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  auto written = write_all(fd, content);
  // mkostemp creates the file as 0600; fchmod sets the exact mode, whatever the umask, before the
  // file appears under its final name.
  if (written && ::fchmod(fd, mode) != 0) written = std::unexpected(common::IoError::last_os_error());
  // Flushed before the rename, or a crash could leave the final name on incomplete content.
  if (written && ::fsync(fd) != 0) written = std::unexpected(common::IoError::last_os_error());
  ::close(fd);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
    written = std::unexpected(common::IoError::last_os_error());
  if (!written) ::unlink(temporary.c_str());
  return written;
}

std::expected<std::string, common::IoError> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const common::IoError error = common::IoError::last_os_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

std::expected<FileLock, common::IoError> FileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const common::IoError error = common::IoError::last_os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock; a moved-from object holds -1 and has nothing to
  // release.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quelto::platform
