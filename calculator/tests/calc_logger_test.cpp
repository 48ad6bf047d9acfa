/*
 * Checks the calculator's logger in two ways: alone, through direct calls to `log`, and behind the
 * process-wide `quelto::log` functions once it is installed, by `install_calc_logger` or by
 * building a `CalcEngine`. Output is caught by swapping file descriptor 1, so the tests see the
 * bytes that really leave the process. The installed logger and the maximum level are shared by
 * the whole process, so the fixture resets them before and after each test.
 */
#include "calculator/calc_logger.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calculator/tallivore.h"
#include "common/testing/temp_dir.h"

namespace tallivore {
namespace {

using quelto::log::Level;
using quelto::log::LevelFilter;

// What `write` sends to standard output. Standard output points at a file of
// the test's own folder meanwhile, and is back before anything is asserted.
std::string captured_output(const std::function<void()>& write) {
  // Must live until `read_file` has run: the return value is built before the locals, and with
  // them the folder, go away.
  quelto::testing::TempDir dir;
  const std::string path = (dir / "stdout").string();
  // Text still buffered from before belongs to the real output; unflushed, it could end up in the
  // captured file.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 1);
  ::close(file);
  // Nothing is flushed after this call, so the file holds only what `write` has itself pushed out
  // of the stdio buffer.
  write();
  ::dup2(saved, 1);
  ::close(saved);
  return quelto::testing::read_file(path);
}

// The single writes that `write` makes to standard output, each as it was
// written: standard output is a packet socket meanwhile, which keeps the
// bounds of every write.
std::vector<std::string> captured_writes(const std::function<void()>& write) {
  int pair[2];
  // A failure comes back as one odd entry, which makes the caller's comparison fail with a
  // readable text.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return {"socketpair failed"};
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(pair[1], 1);
  ::close(pair[1]);
  // Runs to its end before anything is read, so all its packets together must fit in the socket's
  // buffer; otherwise the write would block for good.
  write();
  ::dup2(saved, 1);  // closes the last write end, so the reads below end
  ::close(saved);
  std::vector<std::string> writes;
  // `recv` cuts a longer packet to this size and drops the rest.
  char buffer[4096];
  for (ssize_t got; (got = ::recv(pair[0], buffer, sizeof buffer, 0)) > 0;) writes.emplace_back(buffer, got);
  ::close(pair[0]);
  return writes;
}

// A logger that only counts, to see which logger the process keeps.
class CountingLogger final : public quelto::log::Logger {
 public:
  // The counter is borrowed and must outlive the last record logged.
  explicit CountingLogger(int* count) : count_(count) {}
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const quelto::log::Record&) override { ++*count_; }
  void flush() override {}

 private:
  int* count_;
};

class CalcLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { quelto::log::reset_for_tests(); }
  void TearDown() override { quelto::log::reset_for_tests(); }
};

TEST_F(CalcLoggerTest, WritesLevelAndMessageOnlyForDebugAndAbove) {
  CalcLogger logger;
  EXPECT_FALSE(logger.enabled(Level::Trace, "tallivore"));
  EXPECT_TRUE(logger.enabled(Level::Debug, "tallivore"));
  // `log` is called directly, so the missing trace line shows that the logger filters by itself.
  // The target is not printed, and an empty message still leaves the space after the tag.
  const std::string out = captured_output([&] {
    logger.log({Level::Trace, "tallivore::config", "hidden"});
    logger.log({Level::Info, "tallivore::config", "x"});
    logger.log({Level::Warn, "app::files", "'xyz' currency not found at rate"});
    logger.log({Level::Error, "", "e"});
    logger.log({Level::Debug, "t", ""});
  });
  EXPECT_EQ(out, "[INFO] x\n[WARN] 'xyz' currency not found at rate\n[ERROR] e\n[DEBUG] \n");
}

TEST_F(CalcLoggerTest, EachLineGoesOutInOneWrite) {
  CalcLogger logger;
  const std::vector<std::string> writes = captured_writes([&] {
    logger.log({Level::Info, "app::shell", "stopping"});
    logger.log({Level::Warn, "app::files", ""});
  });
  EXPECT_EQ(writes, (std::vector<std::string>{"[INFO] stopping\n", "[WARN] \n"}));
}

TEST_F(CalcLoggerTest, InstalledOnceWithInfoAsTheMaximumLevel) {
  ASSERT_TRUE(install_calc_logger());
  EXPECT_EQ(quelto::log::max_level(), LevelFilter::Info);
  const std::string out = captured_output([] {
    // `CalcLogger` accepts Debug, so it is the maximum level of Info that stops this record.
    quelto::log::debug("tallivore::config", "dropped before the logger");
    quelto::log::info("tallivore::config", "Syntax parse error, {}", "x");
  });
  EXPECT_EQ(out, "[INFO] Syntax parse error, x\n");

  // A level other than Info, so that a second install which set the level again would be noticed.
  quelto::log::set_max_level(LevelFilter::Debug);
  EXPECT_FALSE(install_calc_logger());
  EXPECT_EQ(quelto::log::max_level(), LevelFilter::Debug) << "a failed install leaves the level";
}

TEST_F(CalcLoggerTest, BuildingAnEngineKeepsALoggerInstalledBefore) {
  int count = 0;
  ASSERT_TRUE(quelto::log::set_logger(std::make_unique<CountingLogger>(&count)));
  quelto::log::set_max_level(LevelFilter::Warn);
  const CalcEngine engine = CalcEngine::with_builtin_config();
  EXPECT_EQ(quelto::log::max_level(), LevelFilter::Warn);
  // Building the engine may log too, so only the difference counts.
  const int before = count;
  quelto::log::warn("tallivore::config", "still counted");
  EXPECT_EQ(count, before + 1);
}

TEST_F(CalcLoggerTest, BuildingTheFirstEngineInstallsTheCalculatorLogger) {
  const CalcEngine first = CalcEngine::with_builtin_config();
  EXPECT_TRUE(quelto::log::has_logger());
  EXPECT_EQ(quelto::log::max_level(), LevelFilter::Info);
  // A second engine must not add a second output: the warning below appears once.
  const CalcEngine second = CalcEngine::with_builtin_config();
  EXPECT_EQ(captured_output([] { quelto::log::warn("tallivore", "once"); }), "[WARN] once\n");
}

}  // namespace
}  // namespace tallivore
