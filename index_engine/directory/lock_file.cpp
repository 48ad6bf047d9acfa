/*
 * Opening the lock file and locking it are two steps. A refused opening falls back from writing to
 * read-only to no file at all, but only for readers; the lock is then taken on whichever
 * descriptor was opened.
 */
#include "index_engine/directory/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace korvane {
namespace {

bool refuses_writing(int error) { return error == EROFS || error == EACCES || error == EPERM; }

IoResult<UniqueFd> open_lock_file(const Path& path, LockFileOpening how) {
  return how == LockFileOpening::ForWriting ? open_fd(path, O_WRONLY | O_CREAT, 0600) : open_fd(path, O_RDONLY);
}

}  // namespace

// A reader on a read-only mount gets EROFS and tries read-only; ENOENT there ends in `NotAtAll`.
// ENOENT on the first try stands as an error. No step leads back, so the caller's loop ends.
std::optional<LockFileOpening> next_lock_file_opening(LockFileOpening tried, int error, LockUse use) {
  if (use != LockUse::Reading) return std::nullopt;
  if (tried == LockFileOpening::ForWriting && refuses_writing(error)) return LockFileOpening::ReadOnly;
  if (tried == LockFileOpening::ReadOnly && error == ENOENT) return LockFileOpening::NotAtAll;
  return std::nullopt;
}

bool folder_cannot_be_written(const quelto::common::IoError& error) {
  return error.os_code() && refuses_writing(*error.os_code());
}

std::expected<std::optional<UniqueFd>, LockAcquireError> lock_file(const Path& path, bool blocking, LockUse use) {
  LockFileOpening how = LockFileOpening::ForWriting;
  IoResult<UniqueFd> fd = open_lock_file(path, how);
  while (!fd) {
    const std::optional<int> code = fd.error().os_code();
    const std::optional<LockFileOpening> next = code ? next_lock_file_opening(how, *code, use) : std::nullopt;
    if (!next) return std::unexpected(LockAcquireError::IoError{fd.error()});
    how = *next;
    if (how == LockFileOpening::NotAtAll) return std::optional<UniqueFd>();
    fd = open_lock_file(path, how);
  }
  for (;;) {
    // An exclusive `flock` does not need a descriptor opened for writing, so the read-only
    // fallback locks equally well.
    if (::flock(fd->get(), LOCK_EX | (blocking ? 0 : LOCK_NB)) == 0) return std::optional<UniqueFd>(std::move(*fd));
    if (!blocking) return std::unexpected(LockAcquireError::LockBusy{});
    if (errno != EINTR) return std::unexpected(LockAcquireError::IoError{IoError::last_os_error()});
  }
}

}  // namespace korvane
