/*
 * Checks the commands that opening a target and changing the power state hand to the launcher. A
 * fake launcher records them in separate lists, watched for xdg-open and detached for the editor
 * and systemctl, so nothing is really started. Tests end the watched programs by hand to see which
 * ends reach the refusal callback.
 */
#include <gtest/gtest.h>

#include "src/platform/opener_linux.h"
#include "src/platform/power_linux.h"
#include "src/platform/process_launcher_fake.h"

namespace quelto::platform {
namespace {

// Nothing waits for the opened program: xdg-open is watched, and only its
// own refusal is told, with its reason.
TEST(XdgOpener, StartsOneProgramWithOneArgumentNeverAnOptionAndTellsALaterRefusal) {
  FakeProcessLauncher launcher;
  XdgOpener opener(launcher);
  std::vector<std::string> refusals;
  const Refused note = [&](const std::string& reason) { refusals.push_back(reason); };
  // Spaces, quotes and ampersands stay in one unaltered argument, as no shell reads it.
  ASSERT_TRUE(opener.open("/home/u/it's a file & more.txt", note));
  // A leading dash would be taken as an option, so the target becomes "./-h", the same file by a
  // relative path.
  ASSERT_TRUE(opener.open("-h", note));
  ASSERT_TRUE(opener.open_in_editor("/home/u/my project & co"));
  ASSERT_TRUE(opener.open_in_editor("--version"));
  const std::vector<ProcessCommand> opened = {
      {.program = "xdg-open", .args = {"/home/u/it's a file & more.txt"}},
      {.program = "xdg-open", .args = {"./-h"}},
  };
  const std::vector<ProcessCommand> edited = {
      {.program = "code", .args = {"/home/u/my project & co"}},
      {.program = "code", .args = {"./--version"}},
  };
  EXPECT_EQ(launcher.watched(), opened);
  EXPECT_EQ(launcher.detached(), edited);
  EXPECT_TRUE(launcher.captured().empty());
  EXPECT_TRUE(refusals.empty());

  launcher.end_watched({.exit_status = 3, .err = "xdg-open: no method available for opening './-h'\n"});
  // Both opens were still watched, so one call ends both and the reason comes twice, without its
  // "xdg-open: " prefix and newline.
  EXPECT_EQ(refusals, std::vector<std::string>(2, "no method available for opening './-h'"));
  ASSERT_TRUE(opener.open("/fine", note));
  launcher.end_watched({.exit_status = 0, .err = "a warning of the opened program\n"});
  EXPECT_EQ(refusals.size(), 2u);
  // xdg-open ran the opened program itself, which a signal ended later.
  ASSERT_TRUE(opener.open("/viewed", note));
  launcher.end_watched({.exit_status = 4, .err = "Terminated\n"});
  EXPECT_EQ(refusals.size(), 2u);

  // A program that cannot be started fails the call itself; the callback is for later refusals.
  launcher.make_missing("xdg-open");
  EXPECT_FALSE(opener.open("/x", note));
}

TEST(SystemctlPower, EachActionAsksSystemdWithoutWaiting) {
  FakeProcessLauncher launcher;
  SystemctlPower power(launcher);
  for (PowerAction action : {PowerAction::Sleep, PowerAction::Hibernate, PowerAction::Restart, PowerAction::Shutdown})
    ASSERT_TRUE(power.perform(action));
  const std::vector<ProcessCommand> expected = {
      {.program = "systemctl", .args = {"suspend"}},
      {.program = "systemctl", .args = {"hibernate"}},
      {.program = "systemctl", .args = {"reboot"}},
      {.program = "systemctl", .args = {"poweroff"}},
  };
  EXPECT_EQ(launcher.detached(), expected);
  launcher.make_missing("systemctl");
  EXPECT_FALSE(power.perform(PowerAction::Sleep));
}

}  // namespace
}  // namespace quelto::platform
