#include <gtest/gtest.h>

#include "src/platform/opener_linux.h"
#include "src/platform/power_linux.h"
#include "src/platform/process_launcher_fake.h"

namespace quelto::platform {
namespace {

TEST(XdgOpener, StartsOneProgramWithOneArgumentNeverAnOption) {
  FakeProcessLauncher launcher;
  XdgOpener opener(launcher);
  ASSERT_TRUE(opener.open("/home/u/it's a file & more.txt"));
  ASSERT_TRUE(opener.open("-h"));
  ASSERT_TRUE(opener.open_in_editor("/home/u/my project & co"));
  ASSERT_TRUE(opener.open_in_editor("--version"));
  const std::vector<ProcessCommand> expected = {
      {.program = "xdg-open", .args = {"/home/u/it's a file & more.txt"}},
      {.program = "xdg-open", .args = {"./-h"}},
      {.program = "code", .args = {"/home/u/my project & co"}},
      {.program = "code", .args = {"./--version"}},
  };
  EXPECT_EQ(launcher.detached(), expected);
  EXPECT_TRUE(launcher.captured().empty());  // nothing waits for the opened program
  launcher.make_missing("xdg-open");
  EXPECT_FALSE(opener.open("/x"));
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
