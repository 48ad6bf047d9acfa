// A thin RAII wrapper over libsqlite3: a connection owns one open database,
// a statement owns one prepared statement. Values always travel as bound
// parameters; SQL text comes only from the program itself. Every connection
// waits for SQLite's write lock instead of failing at once with
// "database is locked", so start-up threads that write at the same time
// never lose a write.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::db {

struct DbError {
  int code = SQLITE_ERROR;  // SQLite's extended result code
  std::string message;      // SQLite's own text, e.g. "table currency_json already exists"
};

template <class T>
using Result = std::expected<T, DbError>;
using Status = std::expected<void, DbError>;

// How long a connection waits for another connection's lock.
inline constexpr std::chrono::milliseconds kBusyTimeout{10000};

class Statement;

class Connection {
 public:
  // Opens `path` for reading and writing, creating it when missing.
  static Result<Connection> open(const std::string& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  Result<Statement> prepare(std::string_view sql);

  // Runs a script of one or more statements without parameters (the
  // program's own migration scripts).
  Status execute_batch(const std::string& sql);

  // Runs one statement without parameters to completion.
  Status execute(std::string_view sql);

  // The first column of every row of one statement without parameters.
  Result<std::vector<std::string>> select_texts(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;

  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

enum class StepResult { Row, Done };

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters count from 1.
  Status bind_text(int index, std::string_view text);
  Status bind_int(int index, int64_t value);

  Result<StepResult> step();
  // Runs to completion, ignoring any rows.
  Status run();

  // Column of the current row, counting from 0; NULL reads as "".
  std::string column_text(int index) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbError last_error() const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

}  // namespace quelto::db
