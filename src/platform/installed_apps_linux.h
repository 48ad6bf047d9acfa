// Installed applications on Linux: the XDG desktop entries under each data
// folder's "applications" folder, the user's first. An application's id is
// its desktop-file id (the file's path below "applications" with "/" turned
// into "-", e.g. "org.gnome.Calculator.desktop"); the first folder that has
// an id decides it, so a user's entry (even a hidden one) overrides the
// system's. Only entries that a menu shows are listed (see
// `shown_in_menus`), by name. The icon comes from the icon theme, drawn at
// 64 by 64 pixels; an entry without a usable icon gets the theme's generic
// program icon, or a transparent square.
//
// Launching hands the entry's file to `gio launch`, which runs it the way
// the desktop does (field codes, terminal programs, D-Bus activation). gio
// is started watched, its standard output on /dev/null; the application
// inherits its outputs and lives on by itself after gio has ended. A gio
// that fails (no terminal for a terminal program, a program that cannot be
// run) tells its reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop_entry.h"
#include "src/platform/environment.h"
#include "src/platform/installed_apps.h"
#include "src/platform/known_folders.h"
#include "src/platform/process_launcher.h"

namespace quelto::platform {

struct DesktopApp {
  std::string id;
  std::filesystem::path file;
  DesktopEntry entry;
};

// Every desktop entry that the folders define, one per id, the most
// important folder's; in no particular order.
std::vector<DesktopApp> read_desktop_apps(const std::vector<std::filesystem::path>& data_dirs,
                                          const std::vector<std::string>& locales);

class DesktopApps final : public InstalledApps {
 public:
  DesktopApps(const KnownFolders& folders, ProcessLauncher& launcher, Environment getenv = {});

  std::expected<std::vector<InstalledApp>, std::string> list() override;
  std::expected<void, common::IoError> launch(std::string_view app_id, Refused refused) override;

 private:
  std::vector<std::string> locales() const;
  MenuContext menu_context() const;

  const KnownFolders& folders_;
  ProcessLauncher& launcher_;
  Environment getenv_;
};

}  // namespace quelto::platform
