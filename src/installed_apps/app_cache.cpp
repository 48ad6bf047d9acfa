/*
 * Loads and stores the cached list, with app_list_text and read_app_list turning it into JSON text
 * and back.
 */
#include "src/installed_apps/app_cache.h"

#include "src/db/statements.h"

namespace quelto::installed_apps {

std::expected<AppList, std::string> load_installed_apps(db::Connection& connection) {
  auto bodies = db::select_installed_apps_body(connection);
  if (!bodies) return std::unexpected(bodies.error().message);
  // Must come before front(), which is undefined on an empty result.
  if (bodies->empty()) return AppList{};
  auto apps = read_app_list(bodies->front());
  if (!apps) return std::unexpected("Could not Parse data: " + apps.error().display());
  return std::move(*apps);
}

std::expected<void, std::string> store_installed_apps(db::Connection& connection, const AppList& apps) {
  auto bodies = db::select_installed_apps_body(connection);
  if (!bodies) return std::unexpected(bodies.error().message);
  const std::string text = app_list_text(apps);
  // Just the presence of a row chooses between update and insert; the old body is not parsed, so
  // one that cannot be read does not block its own replacement.
  if (!bodies->empty()) {
    if (auto updated = db::update_installed_apps(connection, text, db::kPayloadRowId); !updated)
      return std::unexpected("eerererer: " + updated.error().message);
    return {};
  }
  if (auto inserted = db::insert_installed_apps(connection, text); !inserted)
    return std::unexpected(inserted.error().message);
  return {};
}

}  // namespace quelto::installed_apps
