#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "src/platform/process_launcher_linux.h"
#include "src/platform/processes_linux.h"

extern char** environ;

namespace quelto::platform {
namespace {

// The page's reading of the listing: line breaks to "|", trim, ":" removed,
// records split at "||", fields at "|"; field 2 holds "CPU", field 4
// "Name", each read between its label and the next label of that name.
struct PageRow {
  std::string name;
  double cpu = 0;
};

std::string between_labels(const std::string& field, const std::string& label) {
  const size_t first = field.find(label);
  if (first == std::string::npos) return "";
  const size_t start = first + label.size();
  std::string part = field.substr(start, field.find(label, start) - start);
  const size_t b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
  return b == std::string::npos ? "" : part.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& text, const std::string& at) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + at.size();
  }
}

std::vector<PageRow> parse_like_the_page(std::string text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined += (text[i] == '\n' || text[i] == '\r') ? '|' : text[i];
  }
  std::erase(joined, ':');
  std::vector<PageRow> rows;
  for (const std::string& record : split(joined, "||")) {
    const std::vector<std::string> fields = split(record, "|");
    if (fields.size() < 5) continue;
    PageRow row{between_labels(fields[4], "Name"), 0};
    const std::string cpu = between_labels(fields[2], "CPU");
    row.cpu = cpu.empty() ? 0 : std::stod(cpu);
    if (!row.name.empty()) rows.push_back(row);
  }
  return rows;
}

TEST(ProcessList, TheListingReadsBackAsThePageReadsIt) {
  const std::vector<ProcessRecord> records = {
      {.id = 1, .handles = 12, .cpu_seconds = 1.5, .session = 1, .name = "systemd"},
      {.id = 4711, .handles = 0, .cpu_seconds = 0, .session = 4700, .name = "my tool-2.0"},
      {.id = 99, .handles = 3, .cpu_seconds = 12.25, .session = 99, .name = "a"},
  };
  const std::string text = format_process_list(records);
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
            "Id      : 1\nHandles : 12\nCPU     : 1.5\nSI      : 1\nName    : systemd\n\n");
  const std::vector<PageRow> rows = parse_like_the_page(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "systemd");
  EXPECT_EQ(rows[0].cpu, 1.5);
  EXPECT_EQ(rows[1].name, "my tool-2.0");
  EXPECT_EQ(rows[1].cpu, 0);
  EXPECT_EQ(rows[2].name, "a");
  EXPECT_EQ(rows[2].cpu, 12.25);
  EXPECT_EQ(format_process_list({}), "");
}

TEST(ProcStat, ReadsTheFieldsAfterTheLastParenthesis) {
  const auto stat = parse_proc_stat("42 (a) b (c)) S 1 42 40 0 -1 4194560 10 0 0 0 250 75 0 0 20 0 1 0 5 0 0\n");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->command, "a) b (c)");
  EXPECT_EQ(stat->session, 40);
  EXPECT_EQ(stat->flags, 4194560u);
  EXPECT_EQ(stat->user_ticks, 250u);
  EXPECT_EQ(stat->system_ticks, 75u);
  EXPECT_FALSE(parse_proc_stat("42 (x) S 1 2"));
  EXPECT_FALSE(parse_proc_stat("no parenthesis at all"));
}

TEST(ProcessName, KernelNameCompletedFromTheCommandLineAndMadePrintable) {
  struct Case {
    std::string command, cmdline, name;
  };
  const Case cases[] = {
      {"bash", std::string("/bin/bash\0-l\0", 13), "bash"},
      // Cut at 15 bytes by the kernel; the first argument completes it.
      {"gnome-terminal-", std::string("/usr/libexec/gnome-terminal-server\0", 35), "gnome-terminal-server"},
      // A first argument that does not continue the name is not taken.
      {"kworker-ish-nam", std::string("something else\0", 15), "kworker-ish-nam"},
      {"tab\there", "", "tab?here"},
      {"line\nbreak", "", "line?break"},
      {"bad\xFF", "", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(process_name(c.command, c.cmdline), c.name) << c.command;
}

TEST(ProcfsProcesses, ListsUserProcessesByNameWithoutKernelThreads) {
  testing::TempDir proc;
  const auto add = [&](int pid, const std::string& stat, std::string cmdline, int fds) {
    const auto dir = proc / std::to_string(pid);
    std::filesystem::create_directories(dir / "fd");
    testing::write_file(dir / "stat", stat);
    testing::write_file(dir / "cmdline", cmdline);
    for (int i = 0; i < fds; ++i) testing::write_file(dir / "fd" / std::to_string(i), "");
  };
  const long hz = ::sysconf(_SC_CLK_TCK);
  add(300, "300 (zsh) S 1 300 300 0 -1 4194304 0 0 0 0 " + std::to_string(hz) + " " + std::to_string(hz / 2) +
               " 0 0 20 0 1 0 5 0 0",
      std::string("zsh\0", 4), 3);
  add(2, "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0", "", 0);  // PF_KTHREAD
  add(12, "12 (Apt) S 1 12 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0", "", 1);
  std::filesystem::create_directories(proc / "self");
  testing::write_file(proc / "uptime", "1 1");

  auto listed = ProcfsProcesses(proc.path().string()).list();
  ASSERT_TRUE(listed);
  const std::vector<ProcessRecord> expected = {
      {.id = 12, .handles = 1, .cpu_seconds = 0, .session = 7, .name = "Apt"},
      {.id = 300, .handles = 3, .cpu_seconds = 1.5, .session = 300, .name = "zsh"},
  };
  EXPECT_EQ(*listed, expected);
  EXPECT_FALSE(ProcfsProcesses((proc / "missing").string()).list());
}

// A child of this test running `sleep` under a name of its own (the kernel
// names a process after the file it was started from, here a link).
class NamedChild {
 public:
  NamedChild(const testing::TempDir& dir, const std::string& name) {
    const auto sleep = find_program("sleep", "/usr/bin:/bin");
    link_ = dir / name;
    std::filesystem::create_symlink(*sleep, link_);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string path = link_.string(), seconds = "600";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~NamedChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // The signal that ended the child; SIGKILL when it was still running,
  // since a signal that ends a process counts from the moment it is sent.
  int end_signal() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  std::filesystem::path link_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

std::string unique_name(const char* prefix) {
  std::random_device random;
  return prefix + std::to_string(random() % 100000000);
}

TEST(ProcfsProcesses, StopsOnlyTheProcessesOfThatExactName) {
  testing::TempDir dir;
  const std::string name = unique_name("qtst");
  NamedChild target(dir, name);
  NamedChild other(dir, name + "x");
  ASSERT_GT(target.pid(), 0);
  ASSERT_GT(other.pid(), 0);

  ProcfsProcesses processes;
  auto listed = processes.list();
  ASSERT_TRUE(listed);
  const auto mine = std::find_if(listed->begin(), listed->end(), [&](const ProcessRecord& r) { return r.id == target.pid(); });
  ASSERT_NE(mine, listed->end());
  EXPECT_EQ(mine->name, name);

  // Patterns name no process: nothing is stopped by them.
  for (const std::string& pattern : {std::string("*"), std::string("["), name.substr(0, 4) + "*", name + "?",
                                     std::string("qtst[0-9]*"), name.substr(0, name.size() - 1)})
    EXPECT_EQ(processes.stop_by_name(pattern).stopped, 0u) << pattern;

  const StopReport report = processes.stop_by_name(name);
  EXPECT_EQ(report.stopped, 1u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(target.end_signal(), SIGTERM);
  EXPECT_EQ(other.end_signal(), SIGKILL);  // untouched until the test ended it
}

// A child of this test that ignores SIGTERM, named after its script. It says
// when it ignores the signal through one named pipe, then waits for good on
// opening another that nobody writes.
class ChildIgnoringStop {
 public:
  ChildIgnoringStop(const testing::TempDir& dir, const std::string& name) {
    const std::filesystem::path ready = dir / "ready", never = dir / "never", script = dir / name;
    ::mkfifo(ready.c_str(), 0600);
    ::mkfifo(never.c_str(), 0600);
    testing::write_file(script, "#!/bin/sh\ntrap '' TERM\necho ignoring > \"$1\"\nread line < \"$2\"\n");
    ::chmod(script.c_str(), 0700);
    std::string path = script.string(), first = ready.string(), second = never.string();
    char* argv[] = {path.data(), first.data(), second.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    if (pid_ > 0) std::ifstream(ready) >> said_;
  }
  ~ChildIgnoringStop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool ignoring() const { return said_ == "ignoring"; }

  // The signal that ended it, once it has ended; 0 while it still runs.
  int end_signal() const {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return 0;
    return info.si_code == CLD_KILLED ? info.si_status : 0;
  }

 private:
  pid_t pid_ = -1;
  std::string said_;
};

// Stopping ends the process as the platform's terminate does: a process
// that does not end when asked is ended once its grace has passed, and the
// report comes when it has ended.
TEST(ProcfsProcesses, AProcessThatIgnoresTheRequestToStopIsEndedAllTheSame) {
  testing::TempDir dir;
  const std::string name = unique_name("qstub");
  ChildIgnoringStop child(dir, name);
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.ignoring());

  const StopReport report = ProcfsProcesses().stop_by_name(name);
  EXPECT_EQ(report.stopped, 1u);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(child.end_signal(), SIGKILL) << "still running after it was reported stopped";
}

}  // namespace
}  // namespace quelto::platform
