// File-system change reports for a whole folder tree: every creation,
// modification, removal and rename below a watched root, as the path that
// changed and whether it was a removal. A move is reported as the removal of
// the old path and a creation at the new one; a folder that arrives has
// everything below it reported as created too.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace quelto::platform {

enum class FsChange : uint8_t {
  Removed,  // removed, or moved away from this path
  Other,    // created, modified, moved to this path
};

struct FsEvent {
  // None when the report names no path (the platform lost reports and asks
  // for a rescan).
  std::optional<std::string> path;
  // A failure in place of the kind when the report itself is broken.
  std::expected<FsChange, common::IoError> change = FsChange::Other;
  // A removal of a folder: everything that was below the path left with it.
  bool folder = false;
  // The path was free just before: the report is of a creation (a file or
  // folder made there, or found in a folder just made), not of a move to it
  // or a change of what is there.
  bool created = false;
};

// "FsEvent { path: Some(\"/a\"), change: Ok(Removed) }"
std::string fs_event_debug(const FsEvent& event);

class FsEventSource {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  virtual ~FsEventSource() = default;
  // Waits for the next report. None once `stop` is requested or `deadline`
  // has passed.
  virtual std::expected<std::optional<FsEvent>, common::IoError> next_until(std::stop_token stop,
                                                                             Deadline deadline) = 0;
  std::expected<std::optional<FsEvent>, common::IoError> next(std::stop_token stop) {
    return next_until(std::move(stop), Deadline::max());
  }
  // For a rescan after reports were lost: the folders whose entries may have
  // changed since they were last looked at (when the watch began, or at the
  // last call), each looked at anew. A folder found in them that was not
  // watched (its report was lost) is watched now, and what it holds is
  // reported; a folder no longer at its path is no longer watched there.
  // None when the source cannot tell: any folder may have changed.
  virtual std::optional<std::vector<std::string>> changed_folders() { return std::nullopt; }
};

class FsWatchers {
 public:
  virtual ~FsWatchers() = default;
  // Watches `root` and every folder below it, without following links.
  // Fails when the root itself cannot be watched.
  virtual std::expected<std::unique_ptr<FsEventSource>, common::IoError> watch(std::string_view root) const = 0;
};

// The running machine's change reports.
const FsWatchers& system_fs_watchers();

}  // namespace quelto::platform
