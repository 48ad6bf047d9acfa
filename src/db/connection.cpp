/*
 * Opens the SQLite database at the target's path and turns a failure into text naming that path.
 */
#include "src/db/connection.h"


namespace quelto::db {

std::expected<Connection, std::string> establish_connection(const ConnectionTarget& target) {
  auto connection = Connection::open(target.path);
  if (!connection) return std::unexpected("Error connecting to " + target.path + ": " + connection.error().message);
  return std::move(*connection);
}

}  // namespace quelto::db
