// Starting other programs, always as a program name and a list of arguments:
// no text is ever handed to a shell, so nothing in an argument can end it or
// add a command. Two ways to run one:
//  - captured: wait until the child has ended, reading both of its output
//    pipes together (so a child that fills one pipe while we wait on the
//    other cannot stall), and keep what it wrote; a program that the child
//    left running in the background and that still holds the pipes is not
//    waited for;
//  - detached: start it and let it live on by itself; nothing waits for it
//    or reads from it, and no finished child is left behind unreaped;
//  - watched: detached as above, and told later how it ended, however long
//    it runs, without anyone waiting for it meanwhile.
// A program that cannot be started (not found, not executable) is an error;
// a program that starts and then fails is not: its exit status is reported.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/io_error.h"

namespace quelto::platform {

struct ProcessCommand {
  std::string program;  // a file name looked up in PATH, or a path
  std::vector<std::string> args;

  bool operator==(const ProcessCommand&) const = default;
};

struct CapturedOutput {
  std::string out;  // standard output, as written
  std::string err;  // standard error, as written
  int exit_status = 0;  // the exit code, or 128 + the signal that ended it
};

// How a watched program ended: its exit status, and what it wrote to
// standard error up to `kWatchedErrorBytes` (`err_whole` is false when it
// wrote more, or what it left running wrote more meanwhile).
struct ProgramEnd {
  int exit_status = 0;
  std::string err;
  bool err_whole = true;
};

inline constexpr size_t kWatchedErrorBytes = 16 * 1024;

using ProgramEnded = std::function<void(const ProgramEnd&)>;

// Told the reason, in the program's own words, when a program started to
// open or start something gives up on it.
using Refused = std::function<void(const std::string& reason)>;

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual std::expected<CapturedOutput, common::IoError> run_captured(const ProcessCommand& command) = 0;
  virtual std::expected<void, common::IoError> start_detached(const ProcessCommand& command) = 0;
  // Starts it as `start_detached` does and returns; once it has ended,
  // `ended` is called on a thread of the launcher. A program still running
  // when the launcher goes is not reported, and a launcher that cannot
  // watch starts it detached and never reports.
  virtual std::expected<void, common::IoError> start_watched(const ProcessCommand& command, ProgramEnded ended) {
    (void)ended;
    return start_detached(command);
  }
};

// The reason a watched program gave for failing: the last line it wrote to
// standard error, without its "<program>: " prefix; empty when it wrote
// none or more than was kept.
std::string last_error_line(const ProgramEnd& end, std::string_view program);

// `text` as a single-quoted literal: an apostrophe, the text with every
// character that the command shells of Windows take as a single quote (the
// apostrophe and U+2018, U+2019, U+201A, U+201B) written twice, and an
// apostrophe. No other character changes, so the result always reads back
// as the one literal `text`.
std::string single_quoted(std::string_view text);

// How a command is shown in logs and printed lines: the program, then each
// argument as `single_quoted` text, separated by blanks.
std::string command_text(const ProcessCommand& command);

}  // namespace quelto::platform
