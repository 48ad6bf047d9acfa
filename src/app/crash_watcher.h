// The crash-dump watcher: a second process, started from the program's own
// executable with a reserved argument, that waits on a pipe from the
// launcher. When the launcher crashes, its signal handler writes a notice
// (signal, thread, stack, memory map) into the pipe before the process dies;
// the watcher turns it into a crash report under the data folder and
// uploads it when a data source name is set. A launcher that ends normally
// just closes the pipe, and the watcher ends without a report.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/crash_report.h"

namespace quelto::app {

// The command-line argument that makes the program serve as the watcher.
inline constexpr std::string_view kCrashWatcherArgument = "--quelto-crash-watcher";
// The watcher's name among the processes (the system keeps its first 15
// bytes, the listing completes them from the first argument).
inline constexpr std::string_view kCrashWatcherName = "quelto-crash-watcher";

bool is_crash_watcher_invocation(const std::vector<std::string>& args);

// Watcher side: takes the watcher's name, then reads the notice from
// `input` until end of file. With a notice, writes the report for `watched`
// (and uploads it when the settings name a service); returns the report
// written, if any.
std::optional<std::filesystem::path> serve_crash_watcher(int input, const CrashReportSettings& settings,
                                                         pid_t watched);

// Launcher side: installs the handler for the fatal signals, writing the
// notice into `notice_fd`. -1 turns the writing off again.
void install_crash_handler(int notice_fd);

// Launcher side: the watcher process and the pipe to it.
class CrashWatcher {
 public:
  // Starts the watcher, named `kCrashWatcherName`, from the program's own
  // executable with the pipe on its standard input, then installs the
  // crash handler.
  static std::expected<std::unique_ptr<CrashWatcher>, std::string> start();
  // Closes the pipe (the watcher ends) and waits for the watcher.
  ~CrashWatcher();
  CrashWatcher(const CrashWatcher&) = delete;
  CrashWatcher& operator=(const CrashWatcher&) = delete;

 private:
  CrashWatcher(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  pid_t pid_;
  int fd_;
};

}  // namespace quelto::app
