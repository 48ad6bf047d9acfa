/*
 * Connects the page's two commands to their sources: the list comes from the database cache as
 * JSON, while a launch goes to the platform.
 */
#include "src/installed_apps/installed_apps_commands.h"

#include <algorithm>

#include "src/app/app_state.h"
#include "src/installed_apps/app_cache.h"
#include "src/platform/opener_failures.h"
#include "src/platform/system_platform.h"

namespace quelto::installed_apps {
namespace {

commands::BodyResult<commands::Json> get_list_installed_apps(app::AppState& state) {
  // Held until the function returns, so the connection stays locked while the rows are read and
  // parsed.
  auto db = state.db.lock();
  auto apps = load_installed_apps(*db);
  if (!apps) return std::unexpected(apps.error());
  return app_list_json(*apps);
}

commands::BodyResult<void> launch_app(platform::InstalledApps& apps, const std::string& some_id) {
  // The converted id serves both the launch and the failure notice, so both name the same
  // application.
  const std::string app_id = app_id_from_page(some_id);
  if (!apps.launch(app_id, platform::open_failures().notice_for(platform::OpenedThing::Application, app_id)))
    return std::unexpected("failed to launch app");
  return {};
}

}  // namespace

// For example "Tools/edit.exe" becomes "Tools\edit.exe"; an id without "/" passes unchanged.
std::string app_id_from_page(std::string_view some_id) {
  std::string id(some_id);
  std::replace(id.begin(), id.end(), '/', '\\');
  return id;
}

// The launch body captures `apps` by reference, so that object must outlive the returned commands.
commands::InstalledAppsCommands installed_apps_commands(platform::InstalledApps& apps) {
  return {
      .get_list_installed_apps = get_list_installed_apps,
      .launch_app = [&apps](const std::string& some_id) { return launch_app(apps, some_id); },
  };
}

void register_installed_apps_commands(commands::CommandBodies& bodies) {
  bodies.installed_apps = installed_apps_commands(*platform::system_platform().apps);
}

}  // namespace quelto::installed_apps
