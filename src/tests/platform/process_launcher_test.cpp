#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "src/platform/opener_linux.h"
#include "src/platform/process_launcher_linux.h"

namespace quelto::platform {
namespace {

TEST(SingleQuoted, EveryCharacterTakenAsAQuoteIsDoubledAndNothingElseChanges) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"", "''"},
      {"notepad", "'notepad'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"\xE2\x80\x98left\xE2\x80\x99", "'\xE2\x80\x98\xE2\x80\x98left\xE2\x80\x99\xE2\x80\x99'"},  // U+2018, U+2019
      {"\xE2\x80\x9A\xE2\x80\x9B", "'\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},          // U+201A, U+201B
      {"\xE2\x80\x9C\"x\"", "'\xE2\x80\x9C\"x\"'"},  // double quotes (U+201C too) are no single quotes
      {"a; Remove-Item *", "'a; Remove-Item *'"},
      {"$env:PATH `n", "'$env:PATH `n'"},
      {"\xE2\x80", "'\xE2\x80'"},  // a cut sequence stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(single_quoted(c.text), c.quoted) << c.text;
}

TEST(CommandText, ShowsTheProgramAndEachArgumentQuoted) {
  EXPECT_EQ(command_text({.program = "xdg-open", .args = {"/home/u/it's here.txt"}}),
            "xdg-open '/home/u/it''s here.txt'");
  EXPECT_EQ(command_text({.program = "true", .args = {}}), "true");
}

TEST(FindProgram, LooksThroughTheSearchPathForAnExecutableFile) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  testing::write_file(dir / "a" / "tool", "not executable");
  testing::write_file(dir / "b" / "tool", "#!/bin/sh\n");
  ::chmod((dir / "b" / "tool").c_str(), 0755);
  std::filesystem::create_directories(dir / "c" / "tool");  // a folder is no program

  const std::string path = (dir / "c").string() + ":" + (dir / "a").string() + ":" + (dir / "b").string();
  EXPECT_EQ(find_program("tool", path), (dir / "b" / "tool").string());
  EXPECT_EQ(find_program("missing", path), std::nullopt);
  EXPECT_EQ(find_program((dir / "b" / "tool").string(), ""), (dir / "b" / "tool").string());
  EXPECT_EQ(find_program((dir / "a" / "tool").string(), path), std::nullopt);
  EXPECT_EQ(find_program("", path), std::nullopt);
}

TEST(LinuxProcessLauncher, CapturesBothOutputsAndTheExitStatus) {
  LinuxProcessLauncher launcher;
  auto ran = launcher.run_captured({.program = "sh", .args = {"-c", "printf 'out\\r\\n'; printf err >&2; exit 3"}});
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->out, "out\r\n");
  EXPECT_EQ(ran->err, "err");
  EXPECT_EQ(ran->exit_status, 3);
}

TEST(LinuxProcessLauncher, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  LinuxProcessLauncher launcher;
  const std::string tricky = "a b; echo injected $(id) `id` 'q' \"d\" *";
  auto ran = launcher.run_captured({.program = "printf", .args = {"%s", tricky}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, tricky);
}

TEST(LinuxProcessLauncher, LargeOutputOnBothPipesDoesNotStall) {
  // Each stream is far beyond a pipe's buffer, and standard error is written
  // first: a reader that waited on standard output alone would never return.
  LinuxProcessLauncher launcher;
  auto ran = launcher.run_captured(
      {.program = "sh", .args = {"-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 700000 /dev/zero | tr '\\0' o"}});
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->err, std::string(1000000, 'e'));
  EXPECT_EQ(ran->out, std::string(700000, 'o'));
  EXPECT_EQ(ran->exit_status, 0);
}

TEST(LinuxProcessLauncher, AProgramLeftRunningInTheBackgroundIsNotWaitedFor) {
  LinuxProcessLauncher launcher;
  auto ran = launcher.run_captured({.program = "sh", .args = {"-c", "sleep 600 & echo $!"}});
  ASSERT_TRUE(ran);
  const pid_t background = static_cast<pid_t>(std::stol(ran->out));
  EXPECT_EQ(::kill(background, SIGKILL), 0);  // still running when the call returned; not ours to reap
}

TEST(LinuxProcessLauncher, AMissingProgramIsAnErrorInBothModes) {
  LinuxProcessLauncher launcher;
  const ProcessCommand missing{.program = "quelto-no-such-program-4711", .args = {}};
  auto captured = launcher.run_captured(missing);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().kind(), common::IoErrorKind::NotFound);
  auto detached = launcher.start_detached(missing);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().kind(), common::IoErrorKind::NotFound);
}

TEST(LinuxProcessLauncher, ADetachedChildRunsOnItsOwnInItsOwnSession) {
  testing::TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LinuxProcessLauncher launcher;
  // The child reports its session and process ids through the pipe; opening
  // the pipe for reading waits for it, no sleeping needed.
  ASSERT_TRUE(launcher.start_detached(
      {.program = "sh", .args = {"-c", "{ cut -d' ' -f6 /proc/$$/stat; echo $$; } > \"$0\"", fifo}}));
  std::ifstream in(fifo);
  long session = 0, pid = 0;
  in >> session >> pid;
  EXPECT_EQ(session, pid);  // a session leader: closing ours does not end it
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

// Watched: the call returns while the program still runs (each waits for
// the test on a named pipe), and its end is told later, with what it wrote
// to standard error, as much of it as is kept.
TEST(LinuxProcessLauncher, AWatchedProgramsEndIsToldAfterTheCallReturned) {
  testing::TempDir dir;
  const std::string go = (dir / "go").string();
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  struct Case {
    std::string script;
    int status;
    std::string err;
    bool whole;
  } cases[] = {
      {"echo 'first' >&2; echo 'no method available' >&2; exit 3", 3, "first\nno method available\n", true},
      {"exit 0", 0, "", true},
      {"kill -TERM $$", 128 + SIGTERM, "", true},
      // Ended, though what it left running still holds standard error.
      {"sleep 600 >&2 & echo \"left $!\" >&2; exit 4", 4, "left ", true},
      // More than is kept: the writer's later writes fail, nothing blocks.
      {"head -c 100000 /dev/zero | tr '\\0' e >&2; exit 5", 5, std::string(kWatchedErrorBytes, 'e'), false},
  };
  LinuxProcessLauncher launcher;
  for (const Case& c : cases) {
    std::promise<ProgramEnd> told;
    auto end = told.get_future();
    ASSERT_TRUE(launcher.start_watched({.program = "sh", .args = {"-c", "read line < \"$0\"; " + c.script, go}},
                                       [&](const ProgramEnd& ended) { told.set_value(ended); }))
        << c.script;
    EXPECT_EQ(end.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "told before it could end";
    std::ofstream(go) << "go\n";
    ASSERT_EQ(end.wait_for(std::chrono::minutes(1)), std::future_status::ready) << c.script;
    const ProgramEnd ended = end.get();
    EXPECT_EQ(ended.exit_status, c.status) << c.script;
    EXPECT_TRUE(ended.err.starts_with(c.err)) << ended.err.substr(0, 100);
    EXPECT_EQ(ended.err_whole, c.whole) << c.script;
    if (c.err == "left ") ::kill(static_cast<pid_t>(std::stol(ended.err.substr(5))), SIGKILL);
  }

  auto missing = launcher.start_watched({.program = "quelto-no-such-program-4711", .args = {}}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), common::IoErrorKind::NotFound);
}

TEST(XdgOpenerRefusal, NamesTheOpenersOwnReasonOrItsStatus) {
  struct Case {
    ProgramEnd end;
    std::string reason;
  } cases[] = {
      {{3, "xdg-open: no method available for opening '/t/x.odd'\n", true}, "no method available for opening '/t/x.odd'"},
      {{4, "gio: file:///t/x.odd: No application is registered\n\n", true}, "gio: file:///t/x.odd: No application is registered"},
      {{2, "", true}, "the file does not exist"},
      {{1, "", true}, "the opener was called wrongly"},
      // What the opened program wrote filled what was kept: the opener's
      // own last line is not among it.
      {{3, "a warning\n", false}, "no program is set up to open it"},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_refusal(c.end), c.reason) << c.end.exit_status << " " << c.end.err;
}

// How the program the opener handed the target to ended, which xdg-open
// passes on when it ran that program itself, is no refusal.
TEST(XdgOpenerRefusal, TheEndOfTheProgramItHandedTheTargetToIsNone) {
  const ProgramEnd ends[] = {
      {0, "a warning of the opened program\n", true},
      // xdg-open waited for the viewer, which was ended by a signal (the
      // shell names it) or closed with an error, and gives 4 for it.
      {4, "Terminated\n", true},
      {4, "", true},
      {4, "(viewer:4711): Gtk-WARNING **: cannot open display\n", true},
      // The opener became the viewer, which a signal ended, or it passed on
      // the status of the viewer it waited for.
      {128 + SIGTERM, "", true},
      {128 + SIGTERM, "Terminated\n", true},
      {9, "", true},
  };
  for (const ProgramEnd& end : ends)
    EXPECT_EQ(opener_refusal(end), std::nullopt) << end.exit_status << " " << end.err;
}

}  // namespace
}  // namespace quelto::platform
