/*
 * Holds the SQL for the two payload tables, `currency_json` and `installed_apps`, which are
 * handled alike. Selects go straight to `Connection::select_texts`; inserts and updates go through
 * two shared helpers that prepare, bind, run and then report the number of changed rows. The SQL
 * passed to a helper must have its placeholders in the order the helper binds them.
 */
#include "src/db/statements.h"

namespace quelto::db {
namespace {

Result<int64_t> insert_body(Connection& connection, std::string_view sql, std::string_view body) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text(1, body); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  // SQLite keeps this count per connection and the next write replaces it, so it is read directly
  // after the run.
  return connection.changes();
}

// Expects the body as the first placeholder and the id as the second, as in "SET body = ? WHERE
// (... = ?)".
Result<int64_t> update_body(Connection& connection, std::string_view sql, std::string_view body, int32_t id) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text(1, body); !bound) return std::unexpected(bound.error());
  if (auto bound = statement->bind_int(2, id); !bound) return std::unexpected(bound.error());
  if (auto ran = statement->run(); !ran) return std::unexpected(ran.error());
  // An id that matches no row is not an error: the update succeeds and gives 0, which lets a
  // caller tell that a row has still to be inserted.
  return connection.changes();
}

}  // namespace

Result<std::vector<std::string>> select_currency_json_body(Connection& connection) {
  return connection.select_texts("SELECT currency_json.body FROM currency_json");
}

Result<int64_t> insert_currency_json(Connection& connection, std::string_view body) {
  return insert_body(connection, "INSERT INTO currency_json (body) VALUES (?)", body);
}

Result<int64_t> update_currency_json(Connection& connection, std::string_view body, int32_t id) {
  return update_body(connection, "UPDATE currency_json SET body = ? WHERE (currency_json.id = ?)", body, id);
}

Result<std::vector<std::string>> select_installed_apps_body(Connection& connection) {
  return connection.select_texts("SELECT installed_apps.body FROM installed_apps");
}

Result<int64_t> insert_installed_apps(Connection& connection, std::string_view body) {
  return insert_body(connection, "INSERT INTO installed_apps (body) VALUES (?)", body);
}

Result<int64_t> update_installed_apps(Connection& connection, std::string_view body, int32_t id) {
  return update_body(connection, "UPDATE installed_apps SET body = ? WHERE (installed_apps.id = ?)", body, id);
}

}  // namespace quelto::db
