// The schema of "store.sqlite": embedded migrations, each applied once per
// database file inside its own transaction and recorded in the bookkeeping
// table `schema_migrations`. A failing migration is rolled back; the ones
// applied before it stay.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/db/sqlite.h"

namespace quelto::db {

struct Migration {
  std::string name;  // "2023-03-12-144110_create_currency_json_table"
  std::string up;
  std::string down;  // carried, never run
};

// The part of the name before the first '_', with every '-' removed:
// "2023-03-12-144110_create..." gives "20230312144110".
std::string migration_version(std::string_view name);

// The migrations compiled into the program, in name order.
std::vector<Migration> embedded_migrations();

// Applies every migration whose version is not recorded, in version order.
// Returns the versions applied (empty when none was pending) or the text of
// the first failure: "Failed to run <name> with: <SQLite's text>".
std::expected<std::vector<std::string>, std::string> run_pending_migrations(Connection& connection,
                                                                           std::span<const Migration> migrations);

}  // namespace quelto::db
