// Change reports from inotify. inotify watches single folders, so every
// folder of the tree gets its own watch, and folders that appear later are
// watched as they are reported. When the kernel's limit of watches is
// reached, the first folder left unwatched is logged once and everything
// watched so far keeps reporting.
#pragma once

#include <cstdint>
#include <functional>

#include "src/platform/fs_events.h"

namespace quelto::platform {

// inotify_add_watch's shape: a watch descriptor, or -1 with errno set.
using AddWatch = std::function<int(int fd, const char* path, uint32_t mask)>;

class InotifyWatchers final : public FsWatchers {
 public:
  // `add_watch` defaults to the kernel's call; tests put one in that runs
  // out of watches.
  explicit InotifyWatchers(AddWatch add_watch = {});

  std::expected<std::unique_ptr<FsEventSource>, common::IoError> watch(std::string_view root) const override;

 private:
  AddWatch add_watch_;
};

}  // namespace quelto::platform
