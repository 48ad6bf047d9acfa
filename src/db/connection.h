// Opening the program's database, "store.sqlite" in the working folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "src/db/sqlite.h"

namespace quelto::db {

inline constexpr const char* kDatabaseFile = "store.sqlite";

struct ConnectionTarget {
  std::string path = kDatabaseFile;  // relative paths lie in the working folder
};

// Opens the database, creating it when missing. (The ".env" file was read
// with the settings, once, when the program started.) The error reads
// "Error connecting to <path>: <SQLite's text>".
std::expected<Connection, std::string> establish_connection(const ConnectionTarget& target = {});

}  // namespace quelto::db
