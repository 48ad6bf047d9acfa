// Power actions on Linux through systemd: `systemctl suspend`, `hibernate`,
// `reboot` and `poweroff`, started detached through the given launcher
// (tests hand in one that starts nothing).
#pragma once

#include "src/platform/power.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

class SystemctlPower final : public Power {
 public:
  explicit SystemctlPower(ProcessLauncher& launcher) : launcher_(launcher) {}
  std::expected<void, common::IoError> perform(PowerAction action) override;

 private:
  ProcessLauncher& launcher_;
};

// The command that carries out `action`.
ProcessCommand systemctl_command(PowerAction action);

}  // namespace quelto::platform
