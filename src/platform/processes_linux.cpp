/*
 * Lists and stops processes by reading a proc folder afresh on each call. Both paths take the ids
 * from list_pids and turn each into a record through read_process, which joins parse_proc_stat and
 * process_name; an id that yields no record is passed over, since processes come and go during the
 * scan. Stopping then works in phases: signal each match through a process descriptor, wait for
 * all of them together, kill the rest, wait again and count. The descriptors are plain integers
 * that stop_by_name must close itself.
 */
#include "src/platform/processes_linux.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

#include "src/platform/file_replace.h"
#include "src/platform/split.h"
#include "src/platform/utf16.h"

namespace quelto::platform {
namespace {

constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
constexpr size_t kKernelCommandLength = 15;         // TASK_COMM_LEN less its NUL

template <class T>
bool parse_number(std::string_view text, T& out) {
  // The whole text must be the number: "12" parses, while "12a", "" and " 12" fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string printable(std::string_view name) {
  // The round trip through UTF-16 is what replaces malformed bytes. The loop below can then work
  // byte by byte, because the bytes of a multi-byte UTF-8 character are all 0x80 or above.
  std::string text = utf16_to_utf8(utf8_to_utf16(name));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

uint64_t count_entries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened, such as that of another user's process, counts as 0 and does
  // not fail the record.
  if (!dir) return 0;
  uint64_t count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  ::closedir(dir);
  return count;
}

std::vector<int64_t> list_pids(const std::string& proc_root, common::IoError* error) {
  std::vector<int64_t> pids;
  DIR* dir = ::opendir(proc_root.c_str());
  if (!dir) {
    if (error) *error = common::IoError::last_os_error();
    return pids;
  }
  while (const dirent* entry = ::readdir(dir)) {
    int64_t pid = 0;
    // Entries such as "self" or "meminfo" are no numbers and drop out here.
    if (parse_number(std::string_view(entry->d_name), pid) && pid > 0) pids.push_back(pid);
  }
  ::closedir(dir);
  return pids;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// By name without regard to ASCII letter case, as PowerShell lists them.
bool name_before(const ProcessRecord& a, const ProcessRecord& b) {
  const std::string x = lowered(a.name), y = lowered(b.name);
  return x != y ? x < y : a.id < b.id;
}

int open_pidfd(int64_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

int signal_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A process asked to stop, held by its process descriptor.
struct Asked {
  int64_t pid = 0;
  // Closed by hand in stop_by_name; moving or copying an entry only copies the number.
  int pidfd = -1;
  bool ended = false;
};

// Waits until each of them has ended, or `within` has passed.
void wait_for_ends(std::vector<Asked>& asked, std::chrono::milliseconds within) {
  // One fixed deadline for all rounds, so processes ending one after another do not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    // Built anew each round without the ended ones: their descriptors stay readable and would make
    // every later poll return at once.
    std::vector<pollfd> polled;
    for (const Asked& one : asked)
      if (!one.ended) polled.push_back({one.pidfd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (polled.empty() || left.count() <= 0) return;
    // After an interrupted poll the revents are still 0, so the round marks nothing and the loop
    // goes on with the time left.
    if (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    for (const pollfd& p : polled)
      if (p.revents != 0)
        for (Asked& one : asked)
          if (one.pidfd == p.fd) one.ended = true;
  }
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  const size_t open = line.find('(');
  // The name may itself hold spaces and parentheses: "7 (a) b) S 1" has the command "a) b", so the
  // fields are counted from the last ")".
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const std::vector<std::string> fields = split_nonempty(line.substr(close + 1), ' ');
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, four
  // fault counters, utime, stime.
  if (fields.size() < 13) return std::nullopt;
  ProcStat stat;
  stat.command = std::string(line.substr(open + 1, close - open - 1));
  // Counted from 0 after the name: in "42 (cat) S 1 42 42 0 -1 4194304 90 0 0 0 5 3" the session
  // is 42, the flags 4194304 and the ticks 5 and 3.
  if (!parse_number(fields[3], stat.session) || !parse_number(fields[6], stat.flags) ||
      !parse_number(fields[11], stat.user_ticks) || !parse_number(fields[12], stat.system_ticks))
    return std::nullopt;
  return stat;
}

std::string process_name(std::string_view command, std::string_view cmdline) {
  std::string_view name = command;
  // Only a name of exactly 15 bytes can have been cut. "gnome-terminal-" with the first argument
  // "/usr/libexec/gnome-terminal-server" becomes "gnome-terminal-server"; an argument that does
  // not continue the command leaves it as it is.
  if (command.size() == kKernelCommandLength) {
    std::string_view first = cmdline.substr(0, cmdline.find('\0'));
    const size_t slash = first.rfind('/');
    if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
    if (first.size() > command.size() && first.starts_with(command)) name = first;
  }
  return printable(name);
}

ProcfsProcesses::ProcfsProcesses(std::string proc_root) : proc_root_(std::move(proc_root)) {}

std::optional<ProcessRecord> ProcfsProcesses::read_process(int64_t pid, bool count_handles) const {
  const std::string folder = fmt::format("{}/{}", proc_root_, pid);
  auto line = read_whole_file(folder + "/stat");
  if (!line) return std::nullopt;
  auto stat = parse_proc_stat(*line);
  if (!stat || (stat->flags & kKernelThreadFlag)) return std::nullopt;
  const std::string cmdline = read_whole_file(folder + "/cmdline").value_or("");
  // At least 1, as sysconf gives -1 on failure. With 100 ticks a second, 5 + 3 ticks are 0.08
  // seconds.
  static const long ticks_per_second = std::max(1L, ::sysconf(_SC_CLK_TCK));
  return ProcessRecord{
      .id = pid,
      .handles = count_handles ? count_entries(folder + "/fd") : 0,
      .cpu_seconds = static_cast<double>(stat->user_ticks + stat->system_ticks) / static_cast<double>(ticks_per_second),
      .session = stat->session,
      .name = process_name(stat->command, cmdline),
  };
}

std::expected<std::vector<ProcessRecord>, common::IoError> ProcfsProcesses::list() const {
  // Stays as set here when the folder opens but holds no process ids; list_pids overwrites it only
  // when opening fails.
  common::IoError error(common::IoErrorKind::Other, "");
  const std::vector<int64_t> pids = list_pids(proc_root_, &error);
  if (pids.empty()) return std::unexpected(error);
  std::vector<ProcessRecord> records;
  for (const int64_t pid : pids)
    if (auto record = read_process(pid, true)) records.push_back(std::move(*record));
  std::sort(records.begin(), records.end(), name_before);
  return records;
}

StopReport ProcfsProcesses::stop_by_name(std::string_view name) {
  StopReport report;
  std::vector<Asked> asked;
  // The program itself is never among them: a caller naming the program's
  // own name means the others of that name.
  const int64_t self = ::getpid();
  for (const int64_t pid : list_pids(proc_root_, nullptr)) {
    if (pid == self) continue;
    auto before = read_process(pid, false);
    if (!before || before->name != name) continue;
    Asked one{pid, open_pidfd(pid)};
    if (one.pidfd < 0) continue;  // ended meanwhile
    // The descriptor holds on to one process: if the id was reused before it
    // was opened, the name read now is the new process's.
    auto after = read_process(pid, false);
    // 1 means that no signal was sent because the process is gone or has another name; it counts
    // neither as stopped nor as failed.
    const int sent = after && after->name == name ? signal_pidfd(one.pidfd, SIGTERM) : 1;
    // Saved before close, which may change errno; it has meaning only when `sent` is negative.
    const int error = errno;
    if (sent == 0) {
      asked.push_back(std::move(one));
      continue;
    }
    ::close(one.pidfd);
    if (sent < 0 && error != ESRCH)
      report.failures.push_back(fmt::format("Cannot stop process \"{} ({})\": {}", name, pid,
                                            common::IoError::from_errno(error).display()));
  }
  // The grace is shared by all, so the two waits together take about 7 seconds at most, however
  // many processes match.
  wait_for_ends(asked, kStopGrace);
  // The result is not needed: if the process ended just before, the next wait finds its descriptor
  // readable.
  for (Asked& one : asked)
    if (!one.ended) signal_pidfd(one.pidfd, SIGKILL);
  wait_for_ends(asked, kKilledWithin);
  for (Asked& one : asked) {
    if (one.ended) ++report.stopped;
    else report.failures.push_back(fmt::format("Cannot stop process \"{} ({})\": it is still running", name, one.pid));
    ::close(one.pidfd);
  }
  return report;
}

}  // namespace quelto::platform
