// Starting other programs, always as a program name and a list of arguments:
// no text is ever handed to a shell, so nothing in an argument can end it or
// add a command. Two ways to run one:
//  - captured: wait until the child has ended, reading both of its output
//    pipes together (so a child that fills one pipe while we wait on the
//    other cannot stall), and keep what it wrote; a program that the child
//    left running in the background and that still holds the pipes is not
//    waited for;
//  - detached: start it and let it live on by itself; nothing waits for it
//    or reads from it, and no finished child is left behind unreaped.
// A program that cannot be started (not found, not executable) is an error;
// a program that starts and then fails is not: its exit status is reported.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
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

// How a program watched for a short while ended: its exit status and what
// it wrote to standard error.
struct EarlyEnd {
  int exit_status = 0;
  std::string err;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual std::expected<CapturedOutput, common::IoError> run_captured(const ProcessCommand& command) = 0;
  virtual std::expected<void, common::IoError> start_detached(const ProcessCommand& command) = 0;
  // Starts it as `start_detached` does and waits up to `within` for its end:
  // how it ended, or nothing when it still runs (it then lives on by
  // itself). A launcher that cannot watch starts it detached.
  virtual std::expected<std::optional<EarlyEnd>, common::IoError> start_watched(const ProcessCommand& command,
                                                                              std::chrono::milliseconds within) {
    (void)within;
    auto started = start_detached(command);
    if (!started) return std::unexpected(std::move(started.error()));
    return std::nullopt;
  }
};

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
