// A program started for a test: its own environment and working folder,
// standard output and error read through pipes, and waits with a deadline
// (a program that hangs fails the test instead of holding it). The program
// is ended with the test's process however that ends (a crash, a run
// stopped by its time limit), so a test run leaves none behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quelto::testing {

// Generous: a sanitizer build on a busy machine starts slowly. A program
// that hangs fails at these instead of holding the run.
constexpr auto kProgramStartLimit = std::chrono::minutes(2);
constexpr auto kProgramEndLimit = std::chrono::minutes(1);
// What the program prints once it runs without a display.
constexpr const char* kRunningWithoutWindow = "running without a window\n";

// The environment of a program started without a display: its own `home`
// and `runtime` folders, a plain PATH, a UTF-8 locale and the sanitizers'
// options of the test run; nothing else of the test's environment.
std::map<std::string, std::string> headless_program_environment(const std::filesystem::path& home,
                                                                 const std::filesystem::path& runtime);

class RunningProgram {
 public:
  // Starts `program` with `args` (after the program name) in `cwd`, with
  // exactly `environment`. Throws when it cannot be started.
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::filesystem::path& cwd);
  ~RunningProgram();  // kills a program still running
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output until it holds `text`; false when the program ends
  // or the deadline passes first.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds deadline);

  void signal(int number) const;
  pid_t pid() const { return pid_; }

  // The exit status (the code, or 128 + the signal that ended it), once the
  // program has ended; nothing when it still runs at the deadline. Reads the
  // rest of both outputs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is there; blocks up to `timeout_ms` for more.
  void read_outputs(int timeout_ms);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<int> status_;
  std::string out_, err_;
};

}  // namespace quelto::testing
