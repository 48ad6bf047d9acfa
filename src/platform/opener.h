// Handing a file, folder or web address to the program the desktop
// associates with it, and a folder to the code editor. Neither waits for the
// program; a failure means the opener itself could not be started. What
// becomes of the target afterwards (missing file, no associated program) is
// the opened program's business and is not seen here.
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
