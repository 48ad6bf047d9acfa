// The applications installed for the user, as the launcher lists them: a
// display name, the id that starts the application, and its icon as a
// square PNG image of `kIconSize` pixels; and starting one by its id.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

struct InstalledApp {
  std::string name;
  std::string app_id;
  std::vector<uint8_t> icon_png;

  bool operator==(const InstalledApp&) const = default;
};

class InstalledApps {
 public:
  virtual ~InstalledApps() = default;
  // Every application a menu shows, or the text of why none can be listed.
  virtual std::expected<std::vector<InstalledApp>, std::string> list() = 0;
  // Starts the application `app_id` and returns once its starter runs.
  // An id that names no application is not an error (nothing starts); an
  // error means the starter itself could not be run. A starter that gives
  // up later tells `refused` why, on a thread of its own.
  virtual std::expected<void, common::IoError> launch(std::string_view app_id, Refused refused) = 0;
};

}  // namespace quelto::platform
