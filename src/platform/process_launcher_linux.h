// Starting programs on Linux with posix_spawn. Children get the default
// signal dispositions and an empty signal mask (whatever this program
// blocks or ignores for itself), standard input from /dev/null, and none of
// this program's other descriptors; a detached child's output goes to
// /dev/null too, so nothing it writes later depends on this program. A detached child is started by a
// short-lived intermediate process and so belongs to the system's reaper,
// in a session of its own: it outlives this program and never lingers as a
// zombie of it.
//
// A watched child is this program's own child, in a session of its own,
// reaped by one thread of the launcher that waits on the process
// descriptors of all of them at once. Its standard error is a file in
// memory of `kWatchedErrorBytes` that cannot grow: the programs it starts
// inherit it, and once that is full their writes fail (they are never
// ended by a closed pipe, whether or not this program still runs).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/platform/process_launcher.h"

namespace quelto::platform {

class LinuxProcessLauncher final : public ProcessLauncher {
 public:
  LinuxProcessLauncher();
  // Stops watching: the programs still running are no longer reported.
  ~LinuxProcessLauncher() override;

  std::expected<CapturedOutput, common::IoError> run_captured(const ProcessCommand& command) override;
  std::expected<void, common::IoError> start_detached(const ProcessCommand& command) override;
  std::expected<void, common::IoError> start_watched(const ProcessCommand& command, ProgramEnded ended) override;

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
};

// The file that `program` names: itself when it holds a "/", otherwise the
// first executable file of that name in the folders of `search_path`
// (PATH's form; empty parts are passed over, never read as the working
// folder). Nothing when there is none.
std::optional<std::string> find_program(const std::string& program, const std::string& search_path);

// The running machine's launcher.
ProcessLauncher& system_process_launcher();

}  // namespace quelto::platform
