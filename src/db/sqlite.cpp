/*
 * Wraps SQLite's C calls so that each result code becomes either a value or a `DbError`.
 * `Connection::prepare` is the base of the single-statement helpers, which then step the
 * `Statement` until it is done; scripts go through `sqlite3_exec` instead. Handles are released by
 * their owners on every path, including failed ones.
 */
#include "src/db/sqlite.h"

#include <fcntl.h>
#include <unistd.h>

namespace quelto::db {
namespace {

// SQLite keeps the detailed text on the connection and replaces it with later calls, so it is
// copied right after the failure. Without a handle only the general text for the code is left.
DbError error_of(sqlite3* db, int code) {
  return DbError{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

}  // namespace

Result<Connection> Connection::open(const std::string& path) {
  // A new database file is the user's alone (its journals take its mode).
  if (path != ":memory:" && !path.empty()) ::close(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection connection(raw);  // owns the handle even when opening failed
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  // With this set, a lock held by another connection is retried for up to 10000 ms before the call
  // fails as busy.
  sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
  return connection;
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement of `sql` is compiled; the null tail argument means that text after it
  // is ignored without an error.
  const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_.get(), rc));
  }
  // The statement borrows the database handle for its error texts and does not own it.
  return Statement(db_.get(), stmt);
}

// Execution stops at the first failing statement. The effects of earlier ones remain unless the
// caller opened a transaction around the script, as the migrations do.
Status Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message is SQLite's allocation: it is copied into the error before being freed.
  DbError error{rc, message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Status Connection::execute(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  return statement->run();
}

Result<std::vector<std::string>> Connection::select_texts(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::string> texts;
  for (;;) {
    auto step = statement->step();
    if (!step) return std::unexpected(step.error());
    if (*step == StepResult::Done) return texts;
    texts.push_back(statement->column_text(0));
  }
}

int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

Status Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before the statement runs.
  const int rc = sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Status Statement::bind_int(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_.get(), index, value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<StepResult> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  return std::unexpected(error_of(db_, rc));
}

// Stepping on past rows matters: a statement that yields rows is complete only once it reports
// done.
Status Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (*r == StepResult::Done) return {};
  }
}

std::string Statement::column_text(int index) const {
  // The text is fetched before its length, because fetching may convert the value and so change
  // the byte count. Using that count keeps any zero bytes inside the text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)));
}

}  // namespace quelto::db
