// The log file when the disk refuses more bytes: a line that cannot be
// written is dropped whole, and neither it nor the logger's flush throws into
// the code that logs.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/log.h"
#include "common/log_sinks.h"
#include "common/testing/file_size_limit.h"
#include "common/testing/temp_dir.h"

namespace quelto::common {
namespace {

class FullLogFile : public ::testing::Test {
 protected:
  std::string line(const log::Record& record) const { return log::file_line(record, clock_) + "\r\n"; }

  FixedClock clock_{std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(9)};
  testing::TempDir dir_;
  const std::filesystem::path path_ = dir_ / "2024-03-05.log";
  const log::Record indexed_{log::Level::Info, "app::files", "indexed"};
};

TEST_F(FullLogFile, LinesThatDoNotFitAreDroppedWholeAndCountedOnceTheFileTakesMore) {
  testing::write_file(path_, "earlier\r\n");
  auto logger = log::make_app_file_logger(path_.string(), clock_);
  const std::string fitting = "earlier\r\n" + line(indexed_);
  {
    // Room for one line and a few bytes of the next.
    testing::FileSizeLimit limit(fitting.size() + 5);
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(logger->log(indexed_)) << i;
    EXPECT_NO_THROW(logger->flush());
    EXPECT_EQ(testing::read_file(path_), fitting) << "no part of a dropped line stays";
  }
  const log::Record later{log::Level::Warn, "app::db", "later"};
  logger->log(later);
  logger->log(later);
  EXPECT_EQ(testing::read_file(path_),
            fitting +
                line({log::Level::Warn, "app::log", "3 log lines could not be written to this file: File too large"}) +
                line(later) + line(later));
}

// Any logger or sink that fails: the record is lost, the caller goes on.
TEST(Logging, AFailingLoggerOrSinkNeverThrowsIntoTheCaller) {
  class Failing final : public log::Logger {
   public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record&) override { throw std::runtime_error("Failed flush to file"); }
    void flush() override { throw std::runtime_error("Failed flush to file"); }
  };
  log::reset_for_tests();
  log::set_logger(std::make_unique<Failing>());
  log::add_sink(std::make_shared<Failing>());
  log::set_max_level(log::LevelFilter::Info);
  EXPECT_NO_THROW(log::error("app::startup", "start-up stopped: {}", "no space"));
  EXPECT_NO_THROW(log::flush());
  log::reset_for_tests();
}

}  // namespace
}  // namespace quelto::common
