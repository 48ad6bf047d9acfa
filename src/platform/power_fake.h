// Power that records the actions asked of it and never sleeps or shuts
// anything down.
#pragma once

#include <vector>

#include "src/platform/power.h"

namespace quelto::platform {

struct FakePower final : Power {
  std::vector<PowerAction> performed;
  bool fail = false;  // as if the system's power program were missing

  std::expected<void, common::IoError> perform(PowerAction action) override {
    if (fail) return std::unexpected(common::IoError::from_errno(2));
    performed.push_back(action);
    return {};
  }
};

}  // namespace quelto::platform
