// Handing a file, folder or web address to the program the desktop
// associates with it, and a folder to the code editor. Neither waits for the
// opened program: a call returns once the opener runs. A failure means the
// opener could not be started; an opener that runs and then refuses the
// target (no program for its type, a missing file), however late, tells
// `refused` why, on a thread of its own. How the program it handed the
// target to ends later is none of its refusals.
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
  virtual std::expected<void, common::IoError> open(std::string_view target, Refused refused) = 0;
  virtual std::expected<void, common::IoError> open_in_editor(std::string_view folder) = 0;
};

}  // namespace quelto::platform
