// The installed-applications list cached in the table `installed_apps`: the
// first row's body holds the list's JSON text. The refresh keeps one row
// current: it updates row 1 when any row exists and inserts the first row
// otherwise, so whatever the cache held (an empty list, a list cut short, a
// body that no longer reads) is replaced by the new list.
#pragma once

#include <expected>
#include <string>

#include "src/db/sqlite.h"
#include "src/installed_apps/app_list.h"

namespace quelto::installed_apps {

// The cached list: empty when no row exists. Fails with the database's
// error text, or "Could not Parse data: <error>" when the first row's body
// is not such a list.
std::expected<AppList, std::string> load_installed_apps(db::Connection& connection);

// Stores `apps` as the cached list.
std::expected<void, std::string> store_installed_apps(db::Connection& connection, const AppList& apps);

}  // namespace quelto::installed_apps
