// Handing a file, folder or web address to the program the desktop
// associates with it, and a folder to the code editor. Neither waits for the
// opened program. A failure means the opener could not be started, or (kind
// `Other`, its text the reason) that it refused the target soon after it
// started: no program for the target's type, a missing file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/io_error.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // The command that `open` runs for `target`, as shown in printed lines.
  virtual ProcessCommand open_command(std::string_view target) const = 0;
  virtual std::expected<void, common::IoError> open(std::string_view target) = 0;
  virtual std::expected<void, common::IoError> open_in_editor(std::string_view folder) = 0;
};

}  // namespace quelto::platform
