// Processes on Linux, read from /proc. Kernel threads are left out (they are
// no programs a user could stop). A process's name is its command name as
// the kernel keeps it, completed from its first argument when the kernel cut
// it at 15 bytes; bytes that are not UTF-8 become U+FFFD and control
// characters "?", so a name always fits on its line of the listing.
//
// Stopping sends SIGTERM through a process file descriptor, after checking
// the name again through that descriptor's process, so an id that was
// reused in between is never signalled. A process still running
// `kStopGrace` later (it ignores or handles SIGTERM without ending) gets
// SIGKILL: the command ends processes as Windows' terminate does, at once
// and whatever they do, and a process gets only this grace to end itself.
// One that has still not ended after `kKilledWithin` (stuck in the kernel)
// is reported, as are processes of other users, which the kernel refuses.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/processes.h"

namespace quelto::platform {

inline constexpr std::chrono::milliseconds kStopGrace{2000};
inline constexpr std::chrono::milliseconds kKilledWithin{5000};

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
