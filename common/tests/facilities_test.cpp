/*
 * Tests the shared helpers: debug and number text, I/O errors, CRC-32, Base64, logging, clocks and
 * named threads. Most cases are tables of inputs and exact expected text, since the precise
 * characters matter. The logging tests and one thread test share the process-wide log registry, so
 * they reset it before installing a logger and again before the vectors their loggers write to go
 * away. Fixed clocks make times and dates repeatable, and the thread tests wait for a thread's
 * work before they read what it wrote.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>
#include <chrono>
#include <filesystem>
#include <latch>
#include <limits>
#include <string>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crc32.h"
#include "common/debug_text.h"
#include "common/io_error.h"
#include "common/log.h"
#include "common/log_sinks.h"
#include "common/testing/temp_dir.h"
#include "common/thread.h"

namespace quelto::common {
namespace {

TEST(DebugText, QuotesAndEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\\b", "\"a\\\\b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("\0\t\r\n", 4), "\"\\0\\t\\r\\n\""},
      {"\x1b", "\"\\u{1b}\""},
      {"caf\xC3\xA9 \xE4\xB8\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD\""},
      {"\xE2\x80\x8F", "\"\\u{200f}\""},   // right-to-left mark does not print
      {"\xC2\xA0", "\"\\u{a0}\""},         // no-break space
      {"\xCC\x81" "a", "\"\\u{301}a\""},   // combining mark first
      {"a\xCC\x81", "\"a\xCC\x81\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quote(in), out);
}

TEST(DebugText, StructsTuplesOptionsLists) {
  // Fields take text that is already rendered, so strings pass through `debug_quote` first while
  // numbers go in bare.
  EXPECT_EQ(DebugStruct("Name").field("a", "1").field("b", debug_quote("x")).finish(),
            "Name { a: 1, b: \"x\" }");
  // Without fields the name stands alone, with no braces; the tuple form below likewise drops its
  // parentheses.
  EXPECT_EQ(DebugStruct("Empty").finish(), "Empty");
  EXPECT_EQ(DebugTuple("FileDoesNotExist").field(debug_quote("a\\b")).finish(),
            "FileDoesNotExist(\"a\\\\b\")");
  EXPECT_EQ(DebugTuple("LockBusy").finish(), "LockBusy");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  EXPECT_EQ(debug_option(debug_quote("t")), "Some(\"t\")");
  EXPECT_EQ(debug_list({"1", "2"}), "[1, 2]");
  EXPECT_EQ(debug_list({}), "[]");
}

TEST(DebugText, FloatTexts) {
  struct Case {
    double v;
    std::string display, debug;
  };
  // The display form writes every digit and no exponent here, while the debug form keeps ".0" on
  // whole numbers and changes to an exponent at the edges: 1e15 is still written out but 1e16 is
  // not, and 0.0001 is still written out but 0.00001 becomes 1e-5.
  const Case cases[] = {
      {1.0, "1", "1.0"},
      {1.5, "1.5", "1.5"},
      {-0.25, "-0.25", "-0.25"},
      {0.0, "0", "0.0"},
      {0.1, "0.1", "0.1"},
      {1e20, "100000000000000000000", "1e20"},
      {1e16, "10000000000000000", "1e16"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-5"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {123456.789, "123456.789", "123456.789"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_f64(c.v), c.display) << c.v;
    EXPECT_EQ(debug_f64(c.v), c.debug) << c.v;
  }
  // The digits must be the shortest for a float: widened to double first, 0.1f would show as
  // 0.10000000149011612.
  EXPECT_EQ(display_f32(0.1f), "0.1");
  EXPECT_EQ(debug_f32(3.0f), "3.0");
  EXPECT_EQ(display_f64(std::numeric_limits<double>::infinity()), "inf");
}

TEST(IoErrorTest, DisplayAndDebug) {
  // An error from errno carries its number into both texts, whereas the custom one below has only
  // a kind and a message.
  IoError os = IoError::from_errno(ENOENT);
  EXPECT_EQ(os.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(os.display(), "No such file or directory (os error 2)");
  EXPECT_EQ(os.debug(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  IoError custom(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
  EXPECT_EQ(custom.display(), "failed to fill whole buffer");
  EXPECT_EQ(custom.debug(), "Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" }");
  EXPECT_EQ(IoError::from_errno(EACCES).kind(), IoErrorKind::PermissionDenied);
}

TEST(Crc32Test, KnownValuesAndIncremental) {
  EXPECT_EQ(crc32(std::string_view("")), 0u);
  EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(std::string_view("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  // Feeding "1234" and then "56789" must give the same value as the nine bytes at once, which
  // shows that the state carries over between updates.
  Crc32 c;
  const std::string_view s = "123456789";
  c.update(std::span(reinterpret_cast<const uint8_t*>(s.data()), 4));
  c.update(std::span(reinterpret_cast<const uint8_t*>(s.data()) + 4, 5));
  EXPECT_EQ(c.value(), 0xCBF43926u);
}

// The valid table covers each padding length, and its last entry, the bytes ff fe 00, reaches the
// "/" of the standard alphabet. The rejected texts have missing, misplaced or excess padding, a
// foreign character or nonzero hidden bits: in "Zh==" the h stands for 33, binary 100001, whose
// low four bits belong to no byte, while the g of "Zg==" is 100000.
TEST(Base64Test, RoundTripAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(base64_encode(raw), encoded);
    auto back = base64_decode(encoded);
    // ASSERT leaves the test on failure, so the empty optional is not dereferenced below.
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(std::string(back->begin(), back->end()), raw);
  }
  // Bits hidden by padding must be zero: "Zh==" and "Zm9=" are not the
  // canonical forms of "f" and "fo".
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm9*", "=Zm9", "Zm=8", "Zg==Zg=="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

// Keeps each record as "LEVEL target message" in a vector owned by the test, which must outlive
// the logger. It takes no lock, so it suits tests that log from one thread.
class CollectingLogger : public log::Logger {
 public:
  explicit CollectingLogger(std::vector<std::string>* lines) : lines_(lines) {}
  // Refusing Trace lets a test tell the logger's own filter apart from the maximum level.
  bool enabled(log::Level level, std::string_view) const override { return level != log::Level::Trace; }
  void log(const log::Record& r) override {
    lines_->push_back(std::string(log::level_name(r.level)) + " " + std::string(r.target) + " " +
                      std::string(r.message));
  }
  void flush() override {}

 private:
  std::vector<std::string>* lines_;
};

TEST(Logging, FirstInstalledLoggerStays) {
  log::reset_for_tests();
  std::vector<std::string> first, second;
  log::info("t", "before {}", 1);  // nothing installed, level Off
  EXPECT_TRUE(log::set_logger(std::make_unique<CollectingLogger>(&first)));
  // The refused logger is destroyed with the call's argument, and `second` stays empty.
  EXPECT_FALSE(log::set_logger(std::make_unique<CollectingLogger>(&second)));
  // Installing a logger does not raise the level, so this record is still dropped.
  log::info("t", "dropped at level Off");
  log::set_max_level(log::LevelFilter::Info);
  log::info("app::files", "x {}", 2);
  log::debug("app::files", "above the maximum level");
  log::error("korvane", "e");
  EXPECT_EQ(first, (std::vector<std::string>{"INFO app::files x 2", "ERROR korvane e"}));
  EXPECT_TRUE(second.empty());
  // The registry would otherwise keep a logger that points at `first` after this function returns.
  log::reset_for_tests();
}

TEST(Logging, SinksReceiveRecordsBesideTheLogger) {
  log::reset_for_tests();
  std::vector<std::string> main_lines, sink_lines;
  log::set_logger(std::make_unique<CollectingLogger>(&main_lines));
  log::add_sink(std::make_shared<CollectingLogger>(&sink_lines));
  // Trace now passes the maximum level, so the missing "t" line below can only come from the
  // `enabled` of the logger and of the sink.
  log::set_max_level(log::LevelFilter::Trace);
  log::warn("a", "w");
  log::trace("a", "t");
  EXPECT_EQ(main_lines, std::vector<std::string>{"WARN a w"});
  EXPECT_EQ(sink_lines, std::vector<std::string>{"WARN a w"});
  log::reset_for_tests();
}

TEST(Logging, DurationsAndTimingLines) {
  using namespace std::chrono;
  EXPECT_EQ(log::format_duration(nanoseconds(0)), "0ns");
  EXPECT_EQ(log::format_duration(nanoseconds(850)), "850ns");
  EXPECT_EQ(log::format_duration(nanoseconds(12'500)), "12.5\xC2\xB5s");
  EXPECT_EQ(log::format_duration(nanoseconds(1'000'123)), "1.000123ms");
  // 2,500,000,000 ns splits into 2 and a fraction of 500000000, whose trailing zeros go, leaving
  // "2.5s". The three seconds below have no fraction and so no point.
  EXPECT_EQ(log::format_duration(milliseconds(2500)), "2.5s");
  EXPECT_EQ(log::format_duration(seconds(3)), "3s");
  EXPECT_EQ(log::timing_line("open segment", milliseconds(2)), "open segment took 2ms");
}

TEST(Logging, AppLinesAndRouting) {
  using namespace std::chrono;
  // The clock stands at 09:01 UTC plus two microseconds; the one-hour zone makes that 10:01 with
  // the offset +01:00 in the lines below.
  FixedClock clock(sys_days(year(2024) / 3 / 5) + hours(9) + minutes(1) + microseconds(2),
                   hours(1), "CET");
  const log::Record r{log::Level::Info, "app::files", "indexed"};
  // The console form has no space between the dash and the target; the file form has one.
  EXPECT_EQ(log::console_line(r, clock), "2024-03-05T10:01:00.000002+01:00 - INFO -app::files - indexed");
  EXPECT_EQ(log::file_line(r, clock), "2024-03-05T10:01:00.000002+01:00 - INFO - app::files - indexed");

  testing::TempDir dir;
  const auto path = dir / "2024-03-05.log";
  // The earlier line must survive at the top of the final content, which shows that opening the
  // file appends.
  testing::write_file(path, "earlier\r\n");
  {
    auto logger = log::make_app_file_logger(path.string(), clock);
    EXPECT_TRUE(logger->enabled(log::Level::Info, "app::files::walk_exec"));
    EXPECT_FALSE(logger->enabled(log::Level::Debug, "app::files"));
    EXPECT_TRUE(logger->enabled(log::Level::Warn, "korvane::indexer"));
    EXPECT_TRUE(logger->enabled(log::Level::Error, "korvane::indexer"));
    EXPECT_FALSE(logger->enabled(log::Level::Info, "korvane::indexer"));
    // "application" begins with "app" but is neither "app" nor under "app::", so its Info lines
    // are refused like those of other modules.
    EXPECT_FALSE(logger->enabled(log::Level::Info, "application"));
    logger->log(r);
    logger->log({log::Level::Warn, "platform::opener", "not opened"});
  }
  EXPECT_EQ(testing::read_file(path),
            "earlier\r\n2024-03-05T10:01:00.000002+01:00 - INFO - app::files - indexed\r\n"
            "2024-03-05T10:01:00.000002+01:00 - WARN - platform::opener - not opened\r\n");
}

TEST(ClockTest, LocalDateAndIsoForm) {
  using namespace std::chrono;
  // 23:30 UTC plus two hours is 01:30 on the next day, so the local date falls in the new year
  // while UTC is still in the old one.
  FixedClock clock(sys_days(year(2024) / 12 / 31) + hours(23) + minutes(30), hours(2), "EET");
  EXPECT_EQ(format_date(clock.local_today()), "2025-01-01");
  // The same instant at minus five and a half hours is 18:00 on 31 December; a negative offset
  // must also show its minutes, as -05:30.
  clock.set_zone(-hours(5) - minutes(30), "X");
  EXPECT_EQ(format_iso8601_local(clock, clock.now()), "2024-12-31T18:00:00.000000-05:30");
  EXPECT_EQ(format_date(clock.local_today()), "2024-12-31");
}

TEST(ThreadTest, TheOperatingSystemGetsTheFirst15BytesOfTheName) {
  struct Case {
    std::string name;
    std::string os_name;
  };
  // Linux allows 16 bytes for a thread name including the closing NUL. The three names are longer
  // than 15 bytes, exactly 15 and shorter.
  const Case cases[] = {
      {"thread-korvane-meta-file-watcher", "thread-korvane-"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    std::string seen;
    NamedThread t(c.name, [&] {
      // The buffer is larger than the limit, so a shortened result comes from the stored name and
      // not from this read.
      char buffer[64] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      seen = buffer;
    });
    // `seen` is written by the thread, so it may be read only after the join.
    t.join();
    EXPECT_EQ(seen, c.os_name) << c.name;
  }
}

// Threads log at the same time: every line is taken under a lock.
class LockedCollector final : public log::Logger {
 public:
  // Both pointers are borrowed: the vector and the mutex must outlive the logger and the threads
  // that log through it.
  LockedCollector(std::vector<std::string>* lines, std::mutex* mutex) : lines_(lines), mutex_(mutex) {}
  bool enabled(log::Level, std::string_view) const override { return true; }
  void log(const log::Record& r) override {
    std::lock_guard lock(*mutex_);
    lines_->push_back(std::string(log::level_name(r.level)) + " " + std::string(r.target) + " " +
                      std::string(r.message));
  }
  void flush() override {}

 private:
  std::vector<std::string>* lines_;
  std::mutex* mutex_;
};

TEST(ThreadTest, AnyExceptionEndsOnlyItsThreadAndIsLogged) {
  log::reset_for_tests();
  std::vector<std::string> lines;
  std::mutex mutex;
  log::set_logger(std::make_unique<LockedCollector>(&lines, &mutex));
  log::set_max_level(log::LevelFilter::Info);
  {
    NamedThread standard("standard", [] { throw std::runtime_error("boom"); });
    // An int has no what() text, so its expected line ends without the colon and reason that the
    // runtime_error gets.
    NamedThread other("other", [] { throw 42; });  // not derived from std::exception
  }
  // This destroys the logger, so both threads must have finished by the end of the scope above;
  // the collected lines stay, as the test owns them.
  log::reset_for_tests();
  // Either thread may log first, so the lines are sorted before they are compared.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ERROR thread thread 'other' stopped by an unexpected failure",
                       "ERROR thread thread 'standard' stopped by an unexpected failure: boom",
                   }));
}

TEST(ThreadTest, NamesAndFailuresStayInside) {
  std::string seen;
  std::latch done(1);
  {
    NamedThread t("thread-korvane-meta-file-watcher", [&] {
      // The full name is kept here, beyond the 15 bytes the operating system stores.
      seen = current_thread_name();
      done.count_down();
      throw std::runtime_error("boom");  // caught inside the thread
    });
    // The latch is counted down after `seen` is written, so the wait orders that write before the
    // read below.
    done.wait();
  }
  EXPECT_EQ(seen, "thread-korvane-meta-file-watcher");
}

}  // namespace
}  // namespace quelto::common
