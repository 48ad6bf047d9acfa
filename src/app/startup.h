// Start-up: brings the launcher up in a fixed order and gives the calling
// thread to the shell until the program is to end.
//
//  1. crash reporting: settings (an invalid data source name stops here); a
//     process started with the watcher argument serves as the crash watcher
//     and does nothing else;
//  2. the single-instance guard: a later copy hands its arguments and working
//     folder to the running one and ends, before it touches the database,
//     the rates or the index; then the crash watcher process is started;
//  3. the database: the start-up connection, "Running migrations...", the
//     migrations, and "Migration ran successfully" or
//     "Error running migration: <error>" (start-up goes on either way);
//  4. the installed-applications refresh on its own thread, owning the
//     start-up connection;
//  5. `AppState`: the state connection and the calculator engine (which may
//     install the process logger);
//  6. logging: the day's log file under the data folder (before the rates, so
//     the refresh's lines reach the file);
//  7. currency rates: one refresh now, then the job "Test Cron" hourly;
//  8. the file index on its own thread;
//  9. the shell, with the configuration, the state and the dispatcher.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <stop_token>
#include <string>
#include <vector>

#include "common/clock.h"
#include "src/app/calculator_seat.h"
#include "src/app/instance_guard.h"
#include "src/app/shell.h"
#include "src/commands/command_bodies.h"
#include "src/db/connection.h"

namespace quelto::app {

struct StartupOptions {
  std::vector<std::string> args;  // the command line, program name first
  std::string cwd;                // the working folder, for a later copy's notice
  db::ConnectionTarget database;  // "store.sqlite" in the working folder
  std::string data_dir;           // empty: the per-user data folder
  const common::Clock* clock = &common::system_clock();
  std::ostream* out = &std::cout;  // start-up's own printed lines
  std::ostream* err = &std::cerr;  // the fatal error that stops start-up
  bool crash_watcher = true;       // start the watcher process and the handler
  int crash_watcher_input = STDIN_FILENO;  // where a watcher reads the notice
  std::chrono::milliseconds scheduler_poll{500};
  // Requested when the program is to end: a request in flight at start-up
  // ends at once (the shell is asked to stop separately).
  std::stop_token stop;
};

// What the other subsystems plug into start-up. Each member starts as a
// stand-in (or the real thing where it exists).
struct StartupParts {
  StartupParts();

  // Takes ownership of the start-up connection; runs on its own thread.
  std::function<void(db::Connection)> installed_apps_thread;
  std::function<Calculator()> build_calculator;
  // The file index's life cycle; runs on its own thread, never joined.
  std::function<void()> run_indexing;
  // One currency refresh, which ends early once the token is triggered;
  // empty: the real one on the options' database.
  std::function<void(std::stop_token)> refresh_currency_rates;
  commands::CommandBodies commands;
};

// Runs start-up and then the shell. Returns the exit status: 0 after the
// shell's run (or for a later copy, or a watcher), 1 after a fatal error,
// whose text goes to `options.err`.
int run_app(const StartupOptions& options, StartupParts parts, Shell& shell, InstanceGuard& guard);

}  // namespace quelto::app
