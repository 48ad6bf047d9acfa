#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <sstream>

#include "common/json/reader.h"
#include "common/log.h"
#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/shell_config.h"
#include "src/app/startup.h"
#include "src/commands/dispatch.h"
#include "src/db/statements.h"

namespace quelto::app {
namespace {

// A shell that records what start-up handed it, answers a few commands
// through the dispatcher, and returns at once.
class RecordingShell final : public Shell, public AppHandle {
 public:
  std::expected<void, std::string> run(ShellContext& context) override {
    ran = true;
    product = context.config.product_name;
    currency_reply = call(context, "get_currency_json_tauri");
    unknown_reply = call(context, "x");
    if (fail) return std::unexpected("no display");
    return {};
  }
  std::string_view identifier() const override { return "com.quelto.dev"; }

  bool fail = false;
  bool ran = false;
  std::string product, currency_reply, unknown_reply;

 private:
  std::string call(ShellContext& context, std::string name) {
    std::promise<commands::Reply> promise;
    // The callback holds a reference to the local promise, which works because the get() below
    // keeps this frame alive until the reply has arrived.
    context.dispatcher.dispatch_command({std::move(name), *json::parse("{}"), this,
                                         commands::Responder([&](commands::Reply r) { promise.set_value(r); })});
    const commands::Reply reply = promise.get_future().get();
    // A successful reply is flattened to its JSON text and a failed one to its bare message, so a
    // text body keeps its quotes: the body [] is recorded as "[]" with the quotes included.
    return reply ? reply->dump() : reply.error();
  }
};

class FixedGuard final : public InstanceGuard {
 public:
  explicit FixedGuard(Role role) : role_(role) {}
  // Keeps what start-up passed in, then gives the role chosen by the test. If start-up never asks,
  // asked_with stays empty, which is how a test can tell.
  Role acquire(const SecondInstance& self, Notify) override {
    asked_with = self;
    return role_;
  }
  SecondInstance asked_with;

 private:
  Role role_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is state shared by the whole process, so it is reset on both sides of each test;
    // otherwise one test's log could carry over into the next.
    log::reset_for_tests();
    options_.args = {"quelto"};
    options_.cwd = dir_.path().string();
    options_.database = {(dir_ / "store.sqlite").string()};
    options_.data_dir = (dir_ / "data").string();
    options_.clock = &clock_;
    options_.out = &out_;
    options_.err = &err_;
    options_.crash_watcher = false;
  }
  void TearDown() override { log::reset_for_tests(); }

  // Stand-ins that report what start-up did with them.
  StartupParts parts() {
    StartupParts p;
    // The flag is written before the latch is counted down, so a test that has waited on the latch
    // sees the final value without a lock.
    p.installed_apps_thread = [this](db::Connection c) {
      installed_apps_got_rows = db::select_installed_apps_body(c).has_value();
      installed_apps_done.count_down();
    };
    p.run_indexing = [this] { indexing_done.count_down(); };
    p.refresh_currency_rates = [this](std::stop_token) { ++refreshes; };
    return p;
  }

  int run(StartupParts p, InstanceGuard::Role role = InstanceGuard::Role::Primary) {
    FixedGuard guard(role);
    const int status = run_app(options_, std::move(p), shell_, guard);
    // The guard lives only for this call, so its recorded arguments are copied to the fixture for
    // the test to inspect.
    guard_args = guard.asked_with.args;
    return status;
  }

  testing::TempDir dir_;
  common::FixedClock clock_{std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(9)};
  std::ostringstream out_, err_;
  StartupOptions options_;
  RecordingShell shell_;
  // A latch cannot be rearmed, and counting it below zero is undefined. These two therefore serve
  // one complete start-up per test; a second one needs latches of its own.
  std::latch installed_apps_done{1};
  std::latch indexing_done{1};
  bool installed_apps_got_rows = false;
  int refreshes = 0;
  std::vector<std::string> guard_args;
};

TEST_F(Startup, FreshFolderRunsEveryStepUpToTheShell) {
  EXPECT_EQ(run(parts()), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Running migrations...\nMigration ran successfully\n");
  EXPECT_EQ(guard_args, std::vector<std::string>{"quelto"});
  installed_apps_done.wait();
  EXPECT_TRUE(installed_apps_got_rows);  // the start-up connection arrived migrated
  indexing_done.wait();
  EXPECT_EQ(refreshes, 1);  // once at start; the hourly job has not come due
  EXPECT_TRUE(shell_.ran);
  EXPECT_EQ(shell_.product, "quelto");
  // The expected text is a JSON string whose content is the two characters [], not an empty JSON
  // array.
  EXPECT_EQ(shell_.currency_reply, R"("[]")");  // the real body, through the state connection
  EXPECT_EQ(shell_.unknown_reply, "command x not found");
  // The file name follows the fixed clock, 5 March 2024, and not the day on which the test runs.
  const std::string log = testing::read_file(dir_ / "data" / "log" / "2024-03-05.log");
  EXPECT_NE(log.find(" - INFO - app::startup - quelto 0.0.28 starting\r\n"), std::string::npos) << log;
}

TEST_F(Startup, SecondStartInTheSameFolderAppliesNothing) {
  ASSERT_EQ(run(parts()), 0);
  // The first start must be finished with its parts before the second one begins, so that the two
  // runs do not overlap on the same folder.
  installed_apps_done.wait();
  indexing_done.wait();
  out_.str("");
  std::latch again{1}, indexed_again{1};
  StartupParts p = parts();
  p.installed_apps_thread = [&](db::Connection) { again.count_down(); };
  p.run_indexing = [&] { indexed_again.count_down(); };
  EXPECT_EQ(run(std::move(p)), 0);
  again.wait();
  indexed_again.wait();
  EXPECT_EQ(out_.str(), "Running migrations...\nMigration ran successfully\n");
}

TEST_F(Startup, FailingMigrationStillReachesTheShell) {
  {
    // The inner scope closes this connection before start-up opens the same database file.
    auto c = db::Connection::open(options_.database.path);
    // The table that a migration wants to create already exists, so that migration fails. Start-up
    // reports it on the normal output and still ends with status 0.
    ASSERT_TRUE(c->execute_batch("CREATE TABLE currency_json (id INTEGER PRIMARY KEY, body TEXT)"));
  }
  EXPECT_EQ(run(parts()), 0) << err_.str();
  installed_apps_done.wait();
  indexing_done.wait();
  EXPECT_EQ(out_.str(),
            "Running migrations...\nError running migration: Failed to run "
            "2023-03-12-144110_create_currency_json_table with: table currency_json already exists\n");
  EXPECT_TRUE(shell_.ran);
}

TEST_F(Startup, LaterCopyTouchesNothingAndSaysWhetherItHandedOver) {
  struct Case {
    InstanceGuard::Role role;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {InstanceGuard::Role::Secondary, 0, "quelto is running already; handed over to it\n", ""},
      {InstanceGuard::Role::Unreachable, 1, "",
       "quelto: another copy holds the single-instance lock but did not answer; not starting\n"},
  };
  // No latch is waited on here: a later copy starts none of the parts, so a wait would never end.
  for (const Case& c : cases) {
    out_.str("");
    err_.str("");
    EXPECT_EQ(run(parts(), c.role), c.status);
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(err_.str(), c.err);
    EXPECT_FALSE(shell_.ran);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(std::filesystem::exists(options_.database.path));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "log"));
  }
}

TEST_F(Startup, CrashWatcherArgumentServesTheWatcherOnly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the write end closed, a read from the pipe meets end of file at once; left open, it would
  // keep the watcher waiting.
  close(fds[1]);  // the watched process ended normally
  options_.args = {"quelto", "--quelto-crash-watcher"};
  options_.crash_watcher_input = fds[0];
  EXPECT_EQ(run(parts()), 0);
  close(fds[0]);
  EXPECT_TRUE(guard_args.empty());  // the guard was never asked
  EXPECT_FALSE(shell_.ran);
  EXPECT_FALSE(std::filesystem::exists(options_.database.path));
}

TEST_F(Startup, DatabaseThatCannotBeOpenedStops) {
  // The parent folder does not exist, and SQLite creates a missing file but not a missing folder,
  // so the open fails.
  options_.database.path = (dir_ / "missing" / "store.sqlite").string();
  EXPECT_EQ(run(parts()), 1);
  EXPECT_TRUE(err_.str().starts_with("quelto: Error connecting to " + options_.database.path)) << err_.str();
  EXPECT_FALSE(shell_.ran);
}

TEST_F(Startup, ShellFailureStops) {
  shell_.fail = true;
  EXPECT_EQ(run(parts()), 1);
  // The background parts were started before the shell failed. They use the fixture's latches and
  // flag, so the test must wait for them even though the run ended with an error.
  installed_apps_done.wait();
  indexing_done.wait();
  EXPECT_EQ(err_.str(), "quelto: the desktop shell application failed while running: no display\n");
}

}  // namespace
}  // namespace quelto::app
