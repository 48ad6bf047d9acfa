// Processes on Linux, read from /proc. Kernel threads are left out (they are
// no programs a user could stop). A process's name is its command name as
// the kernel keeps it, completed from its first argument when the kernel cut
// it at 15 bytes; bytes that are not UTF-8 become U+FFFD and control
// characters "?", so a name always fits on its line of the listing.
//
// Stopping sends SIGTERM through a process file descriptor, after checking
// the name again through that descriptor's process, so an id that was
// reused in between is never signalled. Processes of other users are
// refused by the kernel and reported as failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/processes.h"

namespace quelto::platform {

// What the listing needs of one /proc/<pid>/stat line.
struct ProcStat {
  std::string command;  // between the first "(" and the last ")"
  int64_t session = 0;
  uint64_t flags = 0;
  uint64_t user_ticks = 0;
  uint64_t system_ticks = 0;
};

std::optional<ProcStat> parse_proc_stat(std::string_view line);

// The name shown for a process with the kernel's `command` name and the
// command line `cmdline` (arguments separated by NULs).
std::string process_name(std::string_view command, std::string_view cmdline);

class ProcfsProcesses final : public Processes {
 public:
  // `proc_root` other than "/proc" is for tests of the listing.
  explicit ProcfsProcesses(std::string proc_root = "/proc");

  std::expected<std::vector<ProcessRecord>, common::IoError> list() const override;
  StopReport stop_by_name(std::string_view name) override;

 private:
  std::optional<ProcessRecord> read_process(int64_t pid, bool count_handles) const;

  std::string proc_root_;
};

}  // namespace quelto::platform
