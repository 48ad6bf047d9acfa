// The platform facilities the system commands and the installed
// applications use, gathered in one place so that the commands are written
// once against the interfaces: the running machine's implementations in the
// program, fakes in tests. Also the program's standard output and error,
// where the commands print their diagnostic lines.
#pragma once

#include <functional>
#include <iosfwd>

#include "src/platform/clipboard_history.h"
#include "src/platform/executable_path.h"
#include "src/platform/installed_apps.h"
#include "src/platform/known_folders.h"
#include "src/platform/opener.h"
#include "src/platform/power.h"
#include "src/platform/processes.h"
#include "src/platform/registry.h"

namespace quelto::platform {

struct SystemPlatform {
  Processes* processes = nullptr;
  Opener* opener = nullptr;
  Power* power = nullptr;
  Registry* registry = nullptr;
  const KnownFolders* folders = nullptr;
  ClipboardHistory* clipboard = nullptr;
  InstalledApps* apps = nullptr;
  std::function<std::expected<std::string, common::IoError>()> executable_path = current_executable_path;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// The running machine's facilities, built on first use and kept until exit.
// Building them touches no file; each reads what it needs when used.
const SystemPlatform& system_platform();

}  // namespace quelto::platform
