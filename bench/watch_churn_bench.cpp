// What keeping the desktop index current costs while another program churns
// files elsewhere on the disk. The release program runs headless on a tree
// of its own (200,000 entries by default) in a user and mount namespace in
// which that tree is the only drive, as the program tests run it: its walk
// and its whole-disk watcher see the benchmark's folder and nothing else of
// the machine. Once the first walk is over and the program is idle, another
// process makes files in a folder outside the home folder at a steady rate
// (5,000 a second by default, a new folder each second) and removes half of
// them, each one a second after it was made, for 60 s; then nothing happens
// for 60 s.
//
// Reports the program's CPU (all its threads, from /proc) as a share of one
// core: idle before, during the churn, in the first and the second 30 s
// after it, with the threads that took most; the rescans its log reports;
// and, at the end, the index against the disk: stale paths (stored, no
// longer on disk), missing ones (on disk as the walk indexes them, not
// stored) and paths stored twice. Also the machine's load average, since
// others' work shows in the figures.
//
// Usage: watch_churn_bench [--program=PATH] [--entries=N] [--rate=N]
//                          [--churn-seconds=N] [--after-seconds=N]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/tests/files/stored_paths.h"
#include "src/tests/support/running_program.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ChurnBenchOptions {
  std::string program = QUELTO_PROGRAM_PATH;
  size_t entries = 200'000;
  size_t rate = 5'000;
  int churn_seconds = 60;
  int after_seconds = 60;
};

ChurnBenchOptions parse_churn_options(int argc, char** argv) {
  ChurnBenchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
      return std::nullopt;
    };
    if (auto v = value("--program")) options.program = *v;
    else if (auto v = value("--entries")) options.entries = std::stoul(*v);
    else if (auto v = value("--rate")) options.rate = std::stoul(*v);
    else if (auto v = value("--churn-seconds")) options.churn_seconds = std::stoi(*v);
    else if (auto v = value("--after-seconds")) options.after_seconds = std::stoi(*v);
    else {
      std::cerr << "unknown argument " << arg << "\n";
      std::exit(2);
    }
  }
  return options;
}

// The program's world: the drive folder is the only mounted drive, on a block
// device that sysfs knows.
constexpr const char* kChurnNamespaceScript = R"(set -e
mounts=$1
shift 1
mount -t tmpfs -o mode=0755 tmpfs /sys/dev/block
mkdir /sys/dev/block/7:250
mount --bind "$mounts" /proc/$$/mountinfo
exec "$@"
)";

// A tree of about `entries` entries below `root`: 40 folders of 25 folders
// of 10 folders, each holding an even share of the files.
size_t make_tree(const fs::path& root, size_t entries) {
  constexpr int kTop = 40, kMid = 25, kLeaf = 10;
  const size_t folders = kTop + kTop * kMid + kTop * kMid * kLeaf;
  const size_t leaves = kTop * kMid * kLeaf;
  const size_t files_per_leaf = entries > folders ? (entries - folders + leaves - 1) / leaves : 0;
  size_t made = 0;
  for (int a = 0; a < kTop; ++a)
    for (int b = 0; b < kMid; ++b)
      for (int c = 0; c < kLeaf; ++c) {
        const fs::path leaf = root / ("proj_" + std::to_string(a)) / ("module_" + std::to_string(b)) /
                              ("part_" + std::to_string(c));
        fs::create_directories(leaf);
        for (size_t f = 0; f < files_per_leaf; ++f) {
          const std::string file = (leaf / ("source_" + std::to_string(f) + ".txt")).string();
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          if (fd >= 0) ::close(fd);
          ++made;
        }
      }
  return made + folders;
}

// CPU seconds of a process or thread from its stat file.
double cpu_seconds(const fs::path& stat_file) {
  std::ifstream in(stat_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string thread_name(const fs::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// CPU seconds of each thread of `pid` by name (threads of one name summed).
std::map<std::string, double> thread_cpu(pid_t pid) {
  std::map<std::string, double> by_name;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    by_name[thread_name(task.path())] += cpu_seconds(task.path() / "stat");
  return by_name;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The other program: `rate` files a second for `seconds`, in a new folder
// each second below `folder`; each even-numbered file is removed one second
// after it was made. Runs in a child process of its own.
void churn(const fs::path& folder, size_t rate, int seconds) {
  constexpr int kTicksPerSecond = 100;
  const size_t per_tick = std::max<size_t>(rate / kTicksPerSecond, 1);
  struct timespec next {};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  std::vector<std::vector<std::string>> made(kTicksPerSecond * seconds);
  for (int tick = 0; tick < kTicksPerSecond * seconds + kTicksPerSecond; ++tick) {
    if (tick < kTicksPerSecond * seconds) {
      const fs::path sub = folder / ("batch_" + std::to_string(tick / kTicksPerSecond));
      if (tick % kTicksPerSecond == 0) ::mkdir(sub.c_str(), 0755);
      for (size_t i = 0; i < per_tick; ++i) {
        std::string file = (sub / ("object_" + std::to_string(tick) + "_" + std::to_string(i) + ".o")).string();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
          [[maybe_unused]] const ssize_t written = ::write(fd, "x", 1);
          ::close(fd);
        }
        if (i % 2 == 0) made[tick].push_back(std::move(file));
      }
    }
    if (tick >= kTicksPerSecond) {
      for (const std::string& file : made[tick - kTicksPerSecond]) ::unlink(file.c_str());
      made[tick - kTicksPerSecond].clear();
    }
    next.tv_nsec += 1'000'000'000 / kTicksPerSecond;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// What the walk indexes below `root`: every entry that is not hidden and not
// below a hidden folder or a link.
std::set<std::string> walkable_paths(const fs::path& root) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(it->path().string());
  }
  return paths;
}

// Reads the program's output for `duration`; false when it ended meanwhile.
bool run_for(testing::RunningProgram& program, std::chrono::milliseconds duration) {
  return !program.wait_for_exit(duration).has_value();
}

size_t lines_with(const std::string& text, std::string_view part) {
  size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(part) != std::string::npos;
  return n;
}

void print_top_threads(const std::map<std::string, double>& before, const std::map<std::string, double>& after,
                       double seconds) {
  std::vector<std::pair<double, std::string>> used;
  for (const auto& [name, cpu] : after) {
    auto earlier = before.find(name);
    used.emplace_back(cpu - (earlier == before.end() ? 0 : earlier->second), name);
  }
  std::sort(used.rbegin(), used.rend());
  for (size_t i = 0; i < used.size() && i < 5 && used[i].first > 0; ++i)
    std::printf("      %-16s %5.1f%%\n", used[i].second.c_str(), 100 * used[i].first / seconds);
}

int run(const ChurnBenchOptions& options) {
  const testing::TempDir dir;
  const fs::path drive = dir / "drive", home = drive / "home", tree = drive / "tree", churned = drive / "churn";
  for (const fs::path& folder : {home, tree, churned, dir / "runtime", dir / "work"}) fs::create_directories(folder);
  testing::write_file(dir / "mountinfo", "1 0 7:250 / " + drive.string() + " rw - ext4 /dev/quelto-test rw\n");
  if (drive.string().find_first_of(" \t\n\\") != std::string::npos) {
    std::cerr << "the benchmark's folder must have a plain path: " << drive << "\n";
    return 1;
  }
  const size_t entries = make_tree(tree, options.entries);
  std::printf("tree: %zu entries below %s; load average %s\n", entries, tree.c_str(), load_average().c_str());

  std::map<std::string, std::string> env = testing::headless_program_environment(home, dir / "runtime");
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  testing::RunningProgram program(
      "/usr/bin/unshare",
      {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", kChurnNamespaceScript, "sh",
       (dir / "mountinfo").string(), options.program},
      env, dir / "work");
  const auto started = Clock::now();
  if (!program.wait_for_output("fs watcher started\n", 15min)) {
    std::cerr << "the program did not start watching:\n" << program.out() << program.err();
    return 1;
  }
  std::printf("first walk and watch in place: %.1f s\n",
              std::chrono::duration<double>(Clock::now() - started).count());

  // Idle: the walk's segments are merged once the index is idle; wait until
  // a 5 s window costs under 2% of a core (at most 3 minutes).
  const fs::path stat = "/proc/" + std::to_string(program.pid()) + "/stat";
  double idle = 0;
  for (int i = 0; i < 36; ++i) {
    const double before = cpu_seconds(stat);
    if (!run_for(program, 5s)) {
      std::cerr << "the program ended:\n" << program.out() << program.err();
      return 1;
    }
    idle = (cpu_seconds(stat) - before) / 5;
    if (idle < 0.02) break;
  }
  std::printf("idle before the churn: %.1f%% of a core\n", 100 * idle);

  const size_t rescans_before = lines_with(program.out(), "rescanning");
  const auto threads_before = thread_cpu(program.pid());
  const double cpu_before = cpu_seconds(stat);
  const auto churn_start = Clock::now();
  const pid_t churner = ::fork();
  if (churner == 0) {
    churn(churned, options.rate, options.churn_seconds);
    ::_exit(0);
  }
  if (churner < 0) {
    std::perror("fork");
    return 1;
  }
  int status = 0;
  // The churn ends one second after its last file (the last removals).
  while (::waitpid(churner, &status, WNOHANG) == 0) run_for(program, 200ms);
  const double churn_seconds = std::chrono::duration<double>(Clock::now() - churn_start).count();
  const double cpu_churn_end = cpu_seconds(stat);
  const auto threads_churn_end = thread_cpu(program.pid());
  const size_t rescans_churn = lines_with(program.out(), "rescanning") - rescans_before;

  const int half = options.after_seconds / 2;
  run_for(program, std::chrono::seconds(half));
  const double cpu_half = cpu_seconds(stat);
  run_for(program, std::chrono::seconds(options.after_seconds - half));
  const double cpu_after = cpu_seconds(stat);
  const auto threads_after = thread_cpu(program.pid());
  const size_t rescans_after = lines_with(program.out(), "rescanning") - rescans_before - rescans_churn;

  std::printf("churn: %zu files a second for %d s (half removed), in %.1f s; load average %s\n", options.rate,
              options.churn_seconds, churn_seconds, load_average().c_str());
  std::printf("  CPU during the churn:       %5.1f%% of a core\n", 100 * (cpu_churn_end - cpu_before) / churn_seconds);
  print_top_threads(threads_before, threads_churn_end, churn_seconds);
  std::printf("  CPU 0-%d s after the churn: %5.1f%% of a core\n", half, 100 * (cpu_half - cpu_churn_end) / half);
  std::printf("  CPU %d-%d s after:          %5.1f%% of a core\n", half, options.after_seconds,
              100 * (cpu_after - cpu_half) / (options.after_seconds - half));
  print_top_threads(threads_churn_end, threads_after, options.after_seconds);
  std::printf("  rescans: %zu during the churn, %zu after it\n", rescans_churn, rescans_after);

  const fs::path idx = home / ".local" / "share" / "quelto" / "queltocachedata" / "idx";
  std::optional<std::multiset<std::string>> stored;
  for (int attempt = 0; attempt < 5 && !stored; ++attempt) stored = files::stored_paths_of_copy(idx);
  if (!stored) {
    std::cerr << "the index cannot be read\n";
    return 1;
  }
  const std::set<std::string> on_disk = walkable_paths(drive);
  size_t stale = 0, missing = 0, twice = 0;
  std::vector<std::string> examples;
  for (auto it = stored->begin(); it != stored->end(); it = stored->upper_bound(*it)) {
    if (stored->count(*it) > 1) ++twice;
    struct stat st {};
    if (::lstat(it->c_str(), &st) != 0) {
      ++stale;
      if (examples.size() < 5) examples.push_back("stale " + *it);
    }
  }
  for (const std::string& path : on_disk)
    if (!stored->contains(path)) {
      ++missing;
      if (examples.size() < 10) examples.push_back("missing " + path);
    }
  std::printf("index %d s after the churn: %zu paths stored, %zu on disk; %zu stale, %zu missing, %zu stored twice\n",
              options.after_seconds, stored->size(), on_disk.size(), stale, missing, twice);
  for (const std::string& example : examples) std::printf("    %s\n", example.c_str());

  program.signal(SIGTERM);
  program.wait_for_exit(1min);
  return stale == 0 && missing == 0 && twice == 0 ? 0 : 3;
}

}  // namespace
}  // namespace quelto

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return quelto::run(quelto::parse_churn_options(argc, argv));
}
