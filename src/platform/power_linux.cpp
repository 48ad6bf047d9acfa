/*
 * Maps each power action to a `systemctl` command and starts it detached, so `perform` reports a
 * failed start but not a refusal by `systemctl` itself.
 */
#include "src/platform/power_linux.h"

namespace quelto::platform {

ProcessCommand systemctl_command(PowerAction action) {
  switch (action) {
    case PowerAction::Sleep: return {.program = "systemctl", .args = {"suspend"}};
    case PowerAction::Hibernate: return {.program = "systemctl", .args = {"hibernate"}};
    case PowerAction::Restart: return {.program = "systemctl", .args = {"reboot"}};
    case PowerAction::Shutdown: break;
  }
  // Shutdown leaves the switch to reach this return.
  return {.program = "systemctl", .args = {"poweroff"}};
}

std::expected<void, common::IoError> SystemctlPower::perform(PowerAction action) {
  return launcher_.start_detached(systemctl_command(action));
}

}  // namespace quelto::platform
