#include "src/commands/process_commands.h"

#include <ostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.h"
#include "src/platform/open_target.h"
#include "src/platform/opener_failures.h"

namespace quelto::commands {
namespace {

constexpr std::string_view kProcessCommandsLog = "app::commands::processes";
constexpr std::string_view kProcessNotStarted = "failed to execute process";

using platform::SystemPlatform;

BodyResult<std::string> get_all_processes(const SystemPlatform& p) {
  auto records = p.processes->list();
  if (!records) {
    log::error(kProcessCommandsLog, "the processes cannot be listed: {}", records.error().display());
    return std::unexpected(std::string(kProcessNotStarted));
  }
  return platform::format_process_list(*records);
}

// A stop that did not happen answers with an error, so the page never says
// "Process stopped" for a process that is still running: no process of that
// name, or one that refused.
BodyResult<std::string> stop_process_with_label(const SystemPlatform& p, const std::string& label) {
  const platform::StopReport report = p.processes->stop_by_name(label);
  for (const std::string& failure : report.failures) log::info(kProcessCommandsLog, "{}", failure);
  if (!report.failures.empty()) return std::unexpected(fmt::format("{}", fmt::join(report.failures, "\n")));
  if (report.stopped == 0) return std::unexpected(fmt::format("Cannot find a process with the name \"{}\".", label));
  return std::string();
}

// Only a file or folder on this machine reaches the opener: it would visit
// any address it is given. The call answers once the opener runs; when it
// gives up later, the page hears of it from the open failures.
BodyResult<void> open_file_with_powershell(const SystemPlatform& p, const std::string& target) {
  const auto local = platform::local_open_target(target);
  if (!local) return std::unexpected(local.error());
  const std::string& path = *local;
  *p.out << "open file powershell command " << platform::command_text(p.opener->open_command(path)) << "\n"
         << std::flush;
  if (!p.opener->open(path, platform::open_failures().notice_for(platform::OpenedThing::File, path)))
    return std::unexpected(std::string(kProcessNotStarted));
  return {};
}

}  // namespace

ProcessCommands process_commands(const SystemPlatform& platform) {
  const SystemPlatform& p = platform;
  return {
      .get_all_processes = [p] { return get_all_processes(p); },
      .stop_process_with_label = [p](const std::string& label) { return stop_process_with_label(p, label); },
      .open_file_with_powershell = [p](const std::string& path) { return open_file_with_powershell(p, path); },
  };
}

void register_process_commands(CommandBodies& bodies, const SystemPlatform& platform) {
  bodies.processes = process_commands(platform);
}

}  // namespace quelto::commands
