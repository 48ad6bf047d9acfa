// Quelto's entry point: starts the launcher with its window where there is a
// display, headless otherwise, and runs until the tray's "Quit", SIGINT or
// SIGTERM.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "src/app/headless_shell.h"
#include "src/app/instance_guard.h"
#include "src/app/settings.h"
#include "src/app/startup.h"
#include "src/app_info.h"
#include "src/files/file_utils.h"
#include "src/platform/environment.h"
#include "src/shell/gtk_shell.h"
#include "src/shell/window_handlers.h"

namespace {

// Blocks the stop signals in every thread (threads inherit the mask), so
// that only the waiting thread below receives them.
sigset_t block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

std::string working_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelto;
  const auto started = std::chrono::steady_clock::now();
  // First, while this is the only thread: every setting is read after the
  // ".env" file, once.
  app::settings::install(app::settings::read(platform::process_environment, working_folder()));
  signal(SIGPIPE, SIG_IGN);  // a closed peer is an error return, not the end of the program
  const sigset_t stop_signals = block_stop_signals();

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

  // Never destroyed: the signal thread may still reach it while the process ends.
  const bool desktop = shell::GtkShell::display_available();
  if (desktop) shell::GtkShell::prepare_process();  // before any other thread
  static app::Shell* const shell_object =
      desktop ? static_cast<app::Shell*>(new shell::GtkShell({.data_dir = data_dir, .args = options.args, .started = started}))
              : new app::HeadlessShell;
  static std::stop_source* const stopping = new std::stop_source;
  app::Shell& shell = *shell_object;
  options.stop = stopping->get_token();
  common::spawn_detached("signal-wait", [stop_signals, &shell] {
    int received = 0;
    sigwait(&stop_signals, &received);
    stopping->request_stop();  // ends requests in flight, at start-up too
    shell.request_stop();
  });
  app::SocketInstanceGuard guard(app::default_instance_dir(data_dir), std::string(app_identifier()));
  app::StartupParts parts;
  shell::register_window_commands(parts.commands);
  return app::run_app(options, std::move(parts), shell, guard);
}
