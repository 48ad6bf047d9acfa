// Lock files of the memory-mapped directory: an exclusive `flock` taken on a
// freshly opened descriptor, so that a second taker in this very process is
// refused (or waits) like one in another process.
//
// A writer needs a folder it can write, so its lock file is opened for
// writing (and created) or the lock fails with the reason. A reader only
// keeps garbage collection away while it reloads; where the folder cannot be
// written (a read-only mount, a folder of another user) it takes the lock on
// the existing lock file opened read-only, and where even that file is
// missing nobody can create it to take the lock either, so there is nothing
// to exclude.
#pragma once

#include <optional>

#include "index_engine/common/error.h"
#include "index_engine/directory/posix_file.h"

namespace korvane {

enum class LockUse {
  Writing,  // the writer's lock: the folder will be written
  Reading,  // the meta lock: readers and garbage collection
};

enum class LockFileOpening {
  ForWriting,  // created when missing
  ReadOnly,    // an existing lock file of a folder that cannot be written
  NotAtAll,    // no lock file, and none can be made: nothing to lock
};

// How to open the lock file after opening it as `tried` failed with the
// operating system's error code `error`; none when that failure stands.
std::optional<LockFileOpening> next_lock_file_opening(LockFileOpening tried, int error, LockUse use);

// Whether the error of opening a lock file for writing says that the folder
// cannot be written (rather than something else going wrong).
bool folder_cannot_be_written(const quelto::common::IoError& error);

// Takes the lock on the file at `path`: waits for it when `blocking`, else
// fails at once with `LockBusy` while another descriptor holds it. The
// descriptor that holds the lock, or none when there is nothing to lock.
std::expected<std::optional<UniqueFd>, LockAcquireError> lock_file(const Path& path, bool blocking, LockUse use);

}  // namespace korvane
