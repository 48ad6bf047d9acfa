// Every statement the program sends to "store.sqlite" outside the
// migrations. Each runs on its own (no explicit transaction) on a connection
// the caller owns or holds locked; payloads are always bound parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/db/sqlite.h"

namespace quelto::db {

// The row that the program updates in `currency_json` and `installed_apps`.
inline constexpr int32_t kPayloadRowId = 1;

// Bodies of all rows, in the order SQLite yields them (ascending id).
Result<std::vector<std::string>> select_currency_json_body(Connection& connection);
// Rows inserted (1); the new row gets the next id, 1 in an empty table.
Result<int64_t> insert_currency_json(Connection& connection, std::string_view body);
// Rows changed.
Result<int64_t> update_currency_json(Connection& connection, std::string_view body, int32_t id);

Result<std::vector<std::string>> select_installed_apps_body(Connection& connection);
Result<int64_t> insert_installed_apps(Connection& connection, std::string_view body);
Result<int64_t> update_installed_apps(Connection& connection, std::string_view body, int32_t id);

}  // namespace quelto::db
