// The running copy as other programs meet it, without a window: a later
// start learns whether the running copy took its notice, and the running
// copy's helper process shows in the process list under a name of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/platform/processes_linux.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"

namespace quelto::instance_program_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = testing::kProgramStartLimit;
constexpr auto kEndLimit = testing::kProgramEndLimit;
constexpr const char* kRunning = testing::kRunningWithoutWindow;

class ProgramInstance : public ::testing::Test {
 protected:
  ProgramInstance() {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
  }

  std::unique_ptr<testing::RunningProgram> start(std::vector<std::string> args = {}) const {
    return std::make_unique<testing::RunningProgram>(
        QUELTO_PROGRAM_PATH, args, testing::headless_program_environment(dir_ / "home", dir_ / "runtime"), dir_ / "work");
  }

  testing::TempDir dir_;
};

// The running copy is stopped (SIGSTOP): its socket still takes the later
// copy's connection and notice into its queue, but nobody reads them.
TEST_F(ProgramInstance, ALaterStartThatTheRunningCopyDoesNotAnswerSaysSoAndFails) {
  auto first = start();
  ASSERT_TRUE(first->wait_for_output(kRunning, kStartLimit)) << first->out() << first->err();
  first->signal(SIGSTOP);
  auto later = start({"--from-later-copy"});
  const std::optional<int> status = later->wait_for_exit(kEndLimit);
  first->signal(SIGCONT);
  EXPECT_EQ(status, 1) << later->out() << later->err();
  EXPECT_EQ(later->out().find("handed over"), std::string::npos) << later->out();
  EXPECT_NE(later->err().find("did not answer"), std::string::npos) << later->err();

  // Running again, it takes the next start's notice.
  auto next = start({"--from-next-copy"});
  EXPECT_EQ(next->wait_for_exit(kEndLimit), 0) << next->out() << next->err();
  EXPECT_NE(next->out().find("handed over to it"), std::string::npos) << next->out();
  EXPECT_TRUE(first->wait_for_output("\"--from-next-copy\"], " + (dir_ / "work").string() + "\n", kStartLimit))
      << first->out();
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait_for_exit(kEndLimit), 0) << first->err();
}

// The process list names the crash watcher so that a user can tell what it
// is, not by the link it was started through ("exe").
TEST_F(ProgramInstance, ItsCrashWatcherIsListedUnderANameAUserRecognises) {
  auto program = start();
  ASSERT_TRUE(program->wait_for_output(kRunning, kStartLimit)) << program->out() << program->err();
  const std::string pid = std::to_string(program->pid());
  const auto child_names = [&] {
    std::istringstream children(testing::read_file(fs::path("/proc") / pid / "task" / pid / "children"));
    std::vector<std::string> names;
    auto listed = platform::ProcfsProcesses().list();
    for (int64_t child = 0; listed && children >> child;)
      for (const platform::ProcessRecord& record : *listed)
        if (record.id == child) names.push_back(record.name);
    return names;
  };
  std::vector<std::string> names;
  EXPECT_TRUE(testing::eventually(*program, [&] {
    names = child_names();
    return std::find(names.begin(), names.end(), "quelto-crash-watcher") != names.end();
  })) << ::testing::PrintToString(names);
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->err();
}

}  // namespace
}  // namespace quelto::instance_program_test
