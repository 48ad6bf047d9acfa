/*
 * Checks the process and file opening commands against FakePlatform: a test prepares the fakes,
 * calls a command, then compares the reply with what the fakes recorded. A refusal by the opener
 * that comes after the reply reaches the test through the listeners of open_failures(). For
 * process failures the fake process table is swapped for one that cannot list or stop anything.
 */
#include <gtest/gtest.h>

#include "src/commands/process_commands.h"
#include "src/platform/opener_failures.h"
#include "src/platform/processes.h"
#include "src/tests/commands/fake_platform.h"

namespace quelto::commands {
namespace {

class ProcessCommandsTest : public ::testing::Test {
 protected:
  FakePlatform fake_;
  // Built from pointers into fake_, so fake_ has to be declared first: members are initialised in
  // declaration order.
  ProcessCommands commands_ = process_commands(fake_.view());
};

TEST_F(ProcessCommandsTest, ListsProcessesInTheListingForm) {
  const std::vector<platform::ProcessRecord> records = {
      {.id = 7, .handles = 4, .cpu_seconds = 0.25, .session = 7, .name = "editor"},
      {.id = 9, .handles = 1, .cpu_seconds = 2, .session = 7, .name = "editor"},
  };
  // The expected text comes from the platform's own formatter, so this test fixes that the records
  // reach it whole and in order, not how the listing looks.
  fake_.processes.set(records);
  EXPECT_EQ(commands_.get_all_processes(), platform::format_process_list(records));
}

TEST_F(ProcessCommandsTest, StoppingRepliesEmptyOnlyWhenSomethingStopped) {
  fake_.processes.set({{.id = 1, .name = "a"}, {.id = 2, .name = "a"}, {.id = 3, .name = "ab"}});
  // Both processes named "a" stop in one call, while "ab" stays because the whole name has to
  // match. The second call then finds nothing and replies with the error.
  EXPECT_EQ(commands_.stop_process_with_label("a"), "");
  EXPECT_EQ(commands_.stop_process_with_label("a"),
            std::unexpected(std::string("Cannot find a process with the name \"a\".")));
  // A star is compared as a plain name and is no wildcard, so "ab" survives this call too.
  EXPECT_EQ(commands_.stop_process_with_label("*"),
            std::unexpected(std::string("Cannot find a process with the name \"*\".")));
  EXPECT_EQ(fake_.processes.list()->size(), 1u);
  EXPECT_EQ(fake_.processes.list()->front().name, "ab");
}

// The call answers once the opener runs; the opener's later refusal (no
// program for the file) is told, with its reason, to the program's open
// failures, which the page hears. An opener that cannot start keeps the
// fixed text.
TEST_F(ProcessCommandsTest, OpeningAFilePrintsTheCommandAndTellsALaterRefusal) {
  std::vector<platform::OpenFailure> heard;
  // The callback writes to heard by reference, so heard is declared first and outlives the
  // listening handle.
  const auto listening = platform::open_failures().listen([&](const platform::OpenFailure& f) { heard.push_back(f); });
  EXPECT_TRUE(commands_.open_file_with_powershell("/home/u/it's.txt"));
  // The quote is doubled in the printed command alone: it shows it''s.txt, while the opener
  // receives it's.txt.
  EXPECT_EQ(fake_.out.str(), "open file powershell command open '/home/u/it''s.txt'\n");
  EXPECT_TRUE(commands_.open_file_with_powershell("file:///no/such%20file"));  // the opener's business
  // The file address arrives as a plain path, with its scheme dropped and %20 turned into a space.
  EXPECT_EQ(fake_.opener.opened(), (std::vector<std::string>{"/home/u/it's.txt", "/no/such file"}));
  EXPECT_TRUE(heard.empty());
  fake_.opener.refuse_opened("file '/no/such file' does not exist");
  // One refusal yields a failure for both files opened so far, in opening order and with the same
  // reason.
  EXPECT_EQ(heard, (std::vector<platform::OpenFailure>{
                       {platform::OpenedThing::File, "/home/u/it's.txt", "file '/no/such file' does not exist"},
                       {platform::OpenedThing::File, "/no/such file", "file '/no/such file' does not exist"}}));
  EXPECT_EQ(commands_.open_file_with_powershell("https://example.com/"),
            std::unexpected(std::string("only a file or folder can be opened, not an address (https:)")));
  fake_.opener.make_missing();
  EXPECT_EQ(commands_.open_file_with_powershell("/x"), std::unexpected(std::string("failed to execute process")));
}

class UnlistableProcesses final : public platform::Processes {
 public:
  std::expected<std::vector<platform::ProcessRecord>, common::IoError> list() const override {
    return std::unexpected(common::IoError::from_errno(13));
  }
  // Nothing stopped together with one failure text is the case where the command has a reason to
  // pass on instead of its not-found text.
  platform::StopReport stop_by_name(std::string_view) override { return {.stopped = 0, .failures = {"refused"}}; }
};

TEST_F(ProcessCommandsTest, ProcessesThatCannotBeListedFailTheCall) {
  UnlistableProcesses processes;
  platform::SystemPlatform view = fake_.view();
  // Only this pointer changes; the other facilities still come from fake_.
  view.processes = &processes;
  const ProcessCommands commands = process_commands(view);
  // The listing error is replaced by the fixed text, but the reason for a failed stop is handed on
  // as it is.
  EXPECT_EQ(commands.get_all_processes(), std::unexpected(std::string("failed to execute process")));
  EXPECT_EQ(commands.stop_process_with_label("x"), std::unexpected(std::string("refused")));
}

}  // namespace
}  // namespace quelto::commands
