// The machine's power actions. Each asks the system and returns: the sleep
// or shut-down itself follows on the system's time. A failure means the
// request could not be made at all.
#pragma once

#include <expected>

#include "common/io_error.h"

namespace quelto::platform {

enum class PowerAction { Sleep, Hibernate, Restart, Shutdown };

class Power {
 public:
  virtual ~Power() = default;
  virtual std::expected<void, common::IoError> perform(PowerAction action) = 0;
};

}  // namespace quelto::platform
