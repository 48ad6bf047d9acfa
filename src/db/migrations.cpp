/*
 * Brings a database up to the given migrations by comparing their versions with those recorded in
 * `schema_migrations` and applying the difference in ascending order. A version is derived from
 * the migration's name, and it serves both as sort key and as primary key of the record. Script
 * and record share one transaction, so a version is recorded exactly when its script took effect.
 * The first failure ends the run.
 */
#include "src/db/migrations.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/embedded.h"

QUELTO_DECLARE_EMBEDDED(migrations)

namespace quelto::db {
namespace {

constexpr std::string_view kCreateBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version VARCHAR(50) PRIMARY KEY NOT NULL, "
    "run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)";
constexpr std::string_view kSelectApplied =
    "SELECT schema_migrations.version FROM schema_migrations ORDER BY schema_migrations.version DESC";
constexpr std::string_view kRecordApplied = "INSERT INTO schema_migrations (version) VALUES (?)";

// Creates the table first, so that a new database reads as having no versions instead of failing
// the select.
Result<std::set<std::string>> applied_versions(Connection& connection) {
  if (auto created = connection.execute(kCreateBookkeeping); !created) return std::unexpected(created.error());
  auto versions = connection.select_texts(kSelectApplied);
  if (!versions) return std::unexpected(versions.error());
  return std::set<std::string>(versions->begin(), versions->end());
}

// Runs one migration and its record in a transaction; on failure the
// transaction is rolled back. IMMEDIATE takes the write lock at the start, so
// a busy database is waited for instead of failing half-way.
Status apply(Connection& connection, const Migration& migration, const std::string& version) {
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return begun;
  // The script runs inside the transaction begun above, so it must not contain its own BEGIN or
  // COMMIT.
  Status result = connection.execute_batch(migration.up);
  if (result) {
    result = [&]() -> Status {
      auto record = connection.prepare(kRecordApplied);
      if (!record) return std::unexpected(record.error());
      if (auto bound = record->bind_text(1, version); !bound) return bound;
      return record->run();
    }();
  }
  if (result) result = connection.execute("COMMIT");
  // This also covers a failed COMMIT, which can leave the transaction open. The outcome of the
  // rollback is dropped so that the caller sees the first error.
  if (!result) (void)connection.execute_batch("ROLLBACK");
  return result;
}

}  // namespace

// A name without '_' is used whole, because `substr` accepts `npos` as a length.
std::string migration_version(std::string_view name) {
  std::string version(name.substr(0, name.find('_')));
  std::erase(version, '-');
  return version;
}

std::vector<Migration> embedded_migrations() {
  // Files are "<name>/up.sql" and "<name>/down.sql".
  std::map<std::string, Migration> by_name;
  for (const common::EmbeddedFile& file : embedded::migrations()) {
    const size_t slash = file.path.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string name(file.path.substr(0, slash));
    const std::string_view script = file.path.substr(slash + 1);
    // The two scripts of a folder arrive as separate files: the first creates the entry, the
    // second finds it again. A folder without "up.sql" still gives a migration, with an empty
    // `up`.
    Migration& migration = by_name[name];
    migration.name = name;
    if (script == "up.sql") migration.up = file.data;
    if (script == "down.sql") migration.down = file.data;
  }
  std::vector<Migration> out;
  for (auto& [name, migration] : by_name) out.push_back(std::move(migration));
  return out;
}

std::expected<std::vector<std::string>, std::string> run_pending_migrations(Connection& connection,
                                                                           std::span<const Migration> migrations) {
  auto applied = applied_versions(connection);
  if (!applied) return std::unexpected(applied.error().message);
  // The pointers refer to the caller's span, which must stay unchanged until the loop below is
  // done.
  std::vector<std::pair<std::string, const Migration*>> pending;
  for (const Migration& migration : migrations) {
    std::string version = migration_version(migration.name);
    if (!applied->contains(version)) pending.emplace_back(std::move(version), &migration);
  }
  // Versions compare as text, which matches the order in time as long as they are digits of equal
  // length: "20230312144110" comes before "20230401090000".
  std::ranges::sort(pending, {}, &std::pair<std::string, const Migration*>::first);
  std::vector<std::string> done;
  for (const auto& [version, migration] : pending) {
    // Two pending migrations with the same version do not both pass: the second record violates
    // the primary key and that migration is rolled back.
    if (auto ran = apply(connection, *migration, version); !ran)
      return std::unexpected("Failed to run " + migration->name + " with: " + ran.error().message);
    done.push_back(version);
  }
  return done;
}

}  // namespace quelto::db
