/*
 * Lists the platform's applications, encodes each icon as Base64 text and hands the whole list to
 * the cache in one store.
 */
#include "src/installed_apps/refresh.h"

#include "common/base64.h"
#include "common/log.h"
#include "src/installed_apps/app_cache.h"
#include "src/platform/system_platform.h"

namespace quelto::installed_apps {

std::expected<AppList, std::string> refresh_installed_apps(db::Connection& connection, platform::InstalledApps& apps) {
  auto listed = apps.list();
  if (!listed) return std::unexpected(listed.error());
  // A successful listing with no applications is not an error: the empty list is stored and
  // replaces the cached one.
  AppList list;
  list.reserve(listed->size());
  for (const platform::InstalledApp& app : *listed)
    list.push_back({.app_data = {.name = app.name, .app_id = app.app_id},
                    .icon = common::base64_encode(app.icon_png)});
  if (auto stored = store_installed_apps(connection, list); !stored) return std::unexpected(stored.error());
  return list;
}

void installed_apps_thread(db::Connection connection) {
  auto refreshed = refresh_installed_apps(connection, *platform::system_platform().apps);
  // The thread body returns nothing, so this log line is where the error text ends up.
  if (!refreshed) log::debug("app::installed_apps", "the installed applications were not refreshed: {}", refreshed.error());
}

}  // namespace quelto::installed_apps
