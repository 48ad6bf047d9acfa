// The installed-applications refresh, run once per start on a thread of its
// own: it lists the applications with their icons through the platform and
// stores the list in the cache. When listing or storing fails, the list
// cached by an earlier start stays in place.
#pragma once

#include <expected>
#include <string>

#include "src/db/sqlite.h"
#include "src/installed_apps/app_list.h"
#include "src/platform/installed_apps.h"

namespace quelto::installed_apps {

// The new list as stored, or why nothing was stored.
std::expected<AppList, std::string> refresh_installed_apps(db::Connection& connection, platform::InstalledApps& apps);

// The thread body: refreshes through the running machine's applications on
// the start-up connection, which it owns and closes when done.
void installed_apps_thread(db::Connection connection);

}  // namespace quelto::installed_apps
