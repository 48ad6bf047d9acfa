/*
 * Runs start-up as one sequence on the calling thread, with early returns for a watcher process
 * and a later copy. A step that start-up cannot do without throws, and `run_app` turns the
 * exception into a printed line and status 1; a failed migration or crash watcher start is only
 * reported. What the shell uses lives in locals of `run`, destroyed in reverse order once the
 * shell's loop returns.
 */
#include "src/app/startup.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/log.h"
#include "common/thread.h"
#include "src/app/app_state.h"
#include "src/app/crash_watcher.h"
#include "src/app/logging_setup.h"
#include "src/app/memory_tuning.h"
#include "src/app/scheduler.h"
#include "src/app/settings.h"
#include "src/app/shell_config.h"
#include "src/app/task_pool.h"
#include "src/app_info.h"
#include "src/commands/calc_command.h"
#include "src/commands/clipboard_commands.h"
#include "src/commands/currency_command.h"
#include "src/commands/dispatch.h"
#include "src/commands/process_commands.h"
#include "src/commands/search_command.h"
#include "src/commands/system_commands.h"
#include "src/db/currency_refresh.h"
#include "src/db/migrations.h"
#include "src/files/file_index_store.h"
#include "src/files/file_utils.h"
#include "src/files/indexing_start.h"
#include "src/installed_apps/installed_apps_commands.h"
#include "src/installed_apps/refresh.h"

namespace quelto::app {
namespace {

constexpr std::string_view kStartupLog = "app::startup";

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bridges the error-returning steps to the one handler in `run_app`: a failed result's text
// becomes the exception's message.
template <class T>
T or_fatal(std::expected<T, std::string> result) {
  if (!result) throw Fatal(result.error());
  return std::move(*result);
}

// The file index's life cycle over this machine's disks, feeding the
// process-wide file index.
void index_this_machine() {
  files::index_this_machine([]() -> files::FileIndexSink& { return files::idx_store(); },
                            [] {
                              files::bulk_indexing().store(false);
                              release_free_memory();  // the walk is committed; its buffers are free
                            });
}

void migrate(db::Connection& connection, std::ostream& out) {
  out << "Running migrations...\n" << std::flush;
  const std::vector<db::Migration> migrations = db::embedded_migrations();
  if (auto applied = db::run_pending_migrations(connection, migrations))
    out << "Migration ran successfully\n" << std::flush;
  else
    out << "Error running migration: " << applied.error() << "\n" << std::flush;
}

// Moves the start-up connection into a thread of its own, which nobody joins.
void start_installed_apps(db::Connection connection, std::function<void(db::Connection)> body) {
  // The thread's lambda is not mutable, so a connection captured by value could not be moved out
  // of it; through the shared pointer it can. This serves a single run, as the body takes the
  // connection away.
  auto owned = std::make_shared<db::Connection>(std::move(connection));
  common::spawn_detached("installed-apps", [owned, body = std::move(body)] { body(std::move(*owned)); });
}

int run(const StartupOptions& options, StartupParts& parts, Shell& shell, InstanceGuard& guard) {
  tune_allocator();
  const std::string data_dir = options.data_dir.empty() ? files::app_data_dir() : options.data_dir;
  // Read ahead of the watcher test because the watcher needs them as well; an invalid value
  // therefore stops both kinds of process.
  const CrashReportSettings crash_settings = or_fatal(crash_report_settings(data_dir));
  if (is_crash_watcher_invocation(options.args)) {
    serve_crash_watcher(options.crash_watcher_input, crash_settings, getppid());
    return 0;
  }

  // Called on the guard's thread, which may outlive this frame.
  const auto print_later_start = [out = options.out, &shell](const SecondInstance& later) {
    // `out` is copied as a pointer and the shell is held by reference, so the stream and the shell
    // have to outlive the guard's thread.
    shell.on_second_instance(later, *out);
  };
  switch (guard.acquire({options.args, options.cwd}, print_later_start)) {
    case InstanceGuard::Role::Primary: break;
    case InstanceGuard::Role::Secondary:
      *options.out << "quelto is running already; handed over to it\n" << std::flush;
      return 0;
    case InstanceGuard::Role::Unreachable:
      // No logger exists yet: the line goes straight to standard error.
      *options.err << "quelto: another copy holds the single-instance lock but did not answer; not starting\n"
                   << std::flush;
      return 1;
  }
  std::unique_ptr<CrashWatcher> crash_watcher;
  if (options.crash_watcher) {
    auto started = CrashWatcher::start();
    if (started) crash_watcher = std::move(*started);
    else *options.err << "quelto: " << started.error() << "\n";
  }

  db::Connection startup_connection = or_fatal(db::establish_connection(options.database));
  migrate(startup_connection, *options.out);
  start_installed_apps(std::move(startup_connection), parts.installed_apps_thread);

  // The first connection now belongs to the thread started above, so the state opens its own. The
  // calculator is built before `init_logging` because it may install a logger, beside which the
  // log file is then attached.
  AppState state(or_fatal(db::establish_connection(options.database)), parts.build_calculator());
  init_logging(data_dir, *options.clock);
  log::info(kStartupLog, "{} {} starting", product_name(), app_version());
  // Settings are read before a logger exists, so their notes are held until here.
  for (const std::string& note : settings::notes()) log::warn(kStartupLog, "{}", note);

  std::function<void(std::stop_token)> refresh = parts.refresh_currency_rates;
  if (!refresh)
    refresh = [database = options.database](std::stop_token stop) {
      db::update_currency_rates({.database = database, .stop = std::move(stop)});
    };
  // Runs on this thread, so start-up waits for it, and an exception it throws ends start-up. In
  // the job's later runs the same exception is logged and the job goes on.
  refresh(options.stop);
  // The job hands `refresh` its own stop token in place of `options.stop`, and its destructor
  // joins the thread when `run` leaves, before `state` is destroyed.
  ScheduledJob currency_job(kCurrencyJobName, currency_schedule(), refresh, *options.clock, options.scheduler_poll);

  common::spawn_detached("indexing", parts.run_indexing);

  const ShellConfig config = or_fatal(compiled_in_shell_config());
  TaskPool pool(TaskPool::default_size());
  commands::CommandDispatcher dispatcher(parts.commands, state, pool);
  ShellContext context{config, state, dispatcher};
  if (auto ran = shell.run(context); !ran)
    throw Fatal("the desktop shell application failed while running: " + ran.error());
  return 0;
}

}  // namespace

StartupParts::StartupParts()
    : installed_apps_thread(installed_apps::installed_apps_thread),
      build_calculator(app::build_calculator),
      run_indexing(index_this_machine),
      commands(commands::stand_in_bodies()) {
  commands::register_currency_command(commands);
  commands::register_calc_command(commands);
  commands::register_system_commands(commands);
  commands::register_process_commands(commands);
  commands::register_clipboard_commands(commands);
  commands::register_search_command(commands);
  installed_apps::register_installed_apps_commands(commands);
}

// `parts` is taken by value, so its command table stays alive for the whole of `run`, which uses
// it by reference.
int run_app(const StartupOptions& options, StartupParts parts, Shell& shell, InstanceGuard& guard) {
  try {
    return run(options, parts, shell, guard);
  } catch (const std::exception& e) {
    *options.err << "quelto: " << e.what() << "\n" << std::flush;
    log::error(kStartupLog, "start-up stopped: {}", e.what());
    return 1;
  }
}

}  // namespace quelto::app
