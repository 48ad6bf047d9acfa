/*
 * Checks where init_logging puts the day's file, what reaches it, and how it lives beside a logger
 * that is already installed. The log state is global to the process, so the fixture resets it
 * before and after each case to keep loggers and levels from leaking. A fixed clock makes file
 * names and time stamps exact, which lets the cases compare whole files. They flush before reading
 * back what they logged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/testing/temp_dir.h"
#include "src/app/logging_setup.h"
#include "src/platform/opener_failures.h"

namespace quelto::app {
namespace {

using namespace std::chrono;

// Plays the console. It keeps only the message text, in a vector owned by the test, because the
// logger itself is handed over to the log module.
class Captured final : public log::Logger {
 public:
  explicit Captured(std::vector<std::string>& lines) : lines_(lines) {}
  // Accepts Debug too, so a debug line missing from the vector was stopped by the global level and
  // not here.
  bool enabled(log::Level level, std::string_view) const override { return level <= log::Level::Debug; }
  void log(const log::Record& r) override { lines_.push_back(std::string(r.message)); }
  void flush() override {}

 private:
  std::vector<std::string>& lines_;
};

class LoggingSetup : public ::testing::Test {
 protected:
  void SetUp() override { log::reset_for_tests(); }
  void TearDown() override { log::reset_for_tests(); }

  // TearDown runs before the members are destroyed, so the log is reset while this folder still
  // exists.
  testing::TempDir dir_;
  // 23:30 UTC on 4 March is 00:30 on 5 March an hour east of UTC.
  common::FixedClock clock_{sys_days(year(2024) / 3 / 4) + hours(23) + minutes(30), hours(1), "CET"};
};

TEST_F(LoggingSetup, FileIsNamedAfterTheLocalStartDate) {
  EXPECT_EQ(log_file_path(dir_.path().string(), clock_), dir_.path().string() + "/log/2024-03-05.log");
}

TEST_F(LoggingSetup, WithoutALoggerTheProgramsOwnConfigurationWritesTheFile) {
  // The data folder does not exist yet; init_logging has to create it along with the log folder
  // inside.
  const std::string path = init_logging((dir_ / "data").string(), clock_);
  EXPECT_TRUE(log::has_logger());
  log::info("app::files", "walk done");
  // An Info line from outside the program's own targets, so the exact comparison below fails if it
  // gets through.
  log::info("korvane::merge", "not the app's");
  log::flush();
  EXPECT_EQ(testing::read_file(path),
            "2024-03-05T00:30:00.000000+01:00 - INFO - app::files - walk done\r\n");
}

TEST_F(LoggingSetup, AnInstalledLoggerStaysAndTheFileIsAttachedBesideIt) {
  std::vector<std::string> console;
  ASSERT_TRUE(log::set_logger(std::make_unique<Captured>(console)));
  // init_logging must leave a level that is already set alone: raised to Debug, it would let the
  // second line through.
  log::set_max_level(log::LevelFilter::Info);
  const std::string path = init_logging(dir_.path().string(), clock_);
  log::info("app::startup", "starting");
  log::debug("app::startup", "dropped by the level");
  log::flush();
  EXPECT_EQ(console, std::vector<std::string>{"starting"});
  EXPECT_EQ(testing::read_file(path), "2024-03-05T00:30:00.000000+01:00 - INFO - app::startup - starting\r\n");
}

TEST_F(LoggingSetup, LevelLeftOffByAnInstalledLoggerIsRaised) {
  std::vector<std::string> console;
  ASSERT_TRUE(log::set_logger(std::make_unique<Captured>(console)));
  // No level was set after the logger went in, so without a raise by init_logging the line below
  // would be dropped before any logger saw it.
  init_logging(dir_.path().string(), clock_);
  log::info("app", "seen");
  EXPECT_EQ(console, std::vector<std::string>{"seen"});
}

// As the program runs: the calculator's logger writes the console, and the
// file beside it holds every warning and error, whichever part of the
// program gave it, but no other part's Info lines.
TEST_F(LoggingSetup, TheFileHoldsEveryWarningAndErrorButOnlyTheProgramsOwnInfoLines) {
  std::vector<std::string> console;
  ASSERT_TRUE(log::set_logger(std::make_unique<Captured>(console)));
  log::set_max_level(log::LevelFilter::Info);
  const std::string path = init_logging(dir_.path().string(), clock_);
  // Reported through the opener's failure channel rather than a log call; it must still arrive as
  // a warning under platform::opener.
  platform::open_failures().tell({platform::OpenedThing::File, "/t/x.odd", "no method available"});
  log::error("korvane::indexer", "a segment is lost");
  log::info("korvane::indexer", "merged");
  log::info("app::files", "walk done");
  log::flush();
  EXPECT_EQ(testing::read_file(path),
            "2024-03-05T00:30:00.000000+01:00 - WARN - platform::opener - the file /t/x.odd could not be opened: "
            "no method available\r\n"
            "2024-03-05T00:30:00.000000+01:00 - ERROR - korvane::indexer - a segment is lost\r\n"
            "2024-03-05T00:30:00.000000+01:00 - INFO - app::files - walk done\r\n");
  // The three lines in the file plus "merged", which the file leaves out but the console shows.
  EXPECT_EQ(console.size(), 4u);
}

TEST_F(LoggingSetup, SecondStartOnTheSameDayAppends) {
  std::filesystem::create_directories(dir_ / "log");
  testing::write_file(dir_ / "log" / "2024-03-05.log", "earlier\r\n");
  const std::string path = init_logging(dir_.path().string(), clock_);
  // Opening alone neither truncates the file nor adds to it.
  EXPECT_EQ(testing::read_file(path), "earlier\r\n");
  log::warn("app::db", "later");
  log::flush();
  EXPECT_EQ(testing::read_file(path), "earlier\r\n2024-03-05T00:30:00.000000+01:00 - WARN - app::db - later\r\n");
}

TEST_F(LoggingSetup, FolderThatCannotBeMadeStopsStartUp) {
  // A plain file occupies the path, so no folder can be created there and start-up throws instead
  // of running on without a log.
  testing::write_file(dir_ / "data", "a file, not a folder");
  EXPECT_THROW(init_logging((dir_ / "data").string(), clock_), std::runtime_error);
}

}  // namespace
}  // namespace quelto::app
