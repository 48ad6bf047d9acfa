// Quelto's entry point: starts the launcher with its window where there is a
// display, headless otherwise, and runs until the tray's "Quit", SIGINT or
// SIGTERM.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/log.h"
#include "src/app/headless_shell.h"
#include "src/app/instance_guard.h"
#include "src/app/settings.h"
#include "src/app/startup.h"
#include "src/app/stop_signals.h"
#include "src/app_info.h"
#include "src/files/file_index_store.h"
#include "src/files/file_utils.h"
#include "src/platform/environment.h"
#include "src/platform/session_bus.h"
#include "src/shell/gtk_shell.h"
#include "src/shell/window_handlers.h"

namespace {

std::string working_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelto;
  const auto started = std::chrono::steady_clock::now();
  // First of all: from here on a stop signal, on whichever thread it lands,
  // asks for an orderly stop instead of ending the process.
  app::catch_stop_signals();
  // Before the program starts threads of its own: every setting is read
  // after the ".env" file, once.
  app::settings::install(app::settings::read(platform::process_environment, working_folder()));

  app::StartupOptions options;
  options.args.assign(argv, argv + argc);
  options.cwd = working_folder();

  std::string data_dir;
  try {
    data_dir = files::app_data_dir();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelto: %s\n", e.what());
    return 1;
  }
  options.data_dir = data_dir;

  const bool desktop = shell::GtkShell::display_available();
  std::unique_ptr<platform::PrivateSessionBus> session_bus;
  if (desktop) {
    // Before any other thread: the bus is named in the environment, and the
    // kernel ends it with the thread that starts it. Without a display no
    // bus is autolaunched, so none is needed.
    if (auto started = platform::PrivateSessionBus::start_unless_given())
      session_bus = std::move(*started);
    else
      std::fprintf(stderr, "quelto: no session bus of its own: %s\n", started.error().c_str());
    shell::GtkShell::prepare_process();
  }
  // Never destroyed: the signal thread may still reach it while the process ends.
  static app::Shell* const shell_object =
      desktop ? static_cast<app::Shell*>(new shell::GtkShell({.data_dir = data_dir, .args = options.args, .started = started}))
              : new app::HeadlessShell;
  static std::stop_source* const stopping = new std::stop_source;
  app::Shell& shell = *shell_object;
  options.stop = stopping->get_token();
  common::spawn_detached("signal-wait", [&shell] {
    app::wait_for_stop_signal();
    stopping->request_stop();  // ends requests in flight, at start-up too
    shell.request_stop();
  });
  app::SocketInstanceGuard guard(app::default_instance_dir(data_dir), std::string(app_identifier()));
  app::StartupParts parts;
  shell::register_window_commands(parts.commands);
  const int status = app::run_app(options, std::move(parts), shell, guard);
  // Threads nobody joins (the walk, the watchers, the single-instance
  // guard's) may still be at work: ending the process here, instead of
  // through the destructors of its statics, keeps them from meeting state
  // torn down under them. The file index finishes the commit it is in.
  files::stop_process_index();
  log::flush();
  std::fflush(nullptr);
  session_bus.reset();  // last: what still holds a connection loses it now
  std::_Exit(status);
}
