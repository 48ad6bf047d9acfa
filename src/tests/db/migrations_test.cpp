/*
 * Runs the embedded migrations against real SQLite files and checks what they leave behind: the
 * tables, the versions recorded in schema_migrations, and the rows that the statement helpers then
 * write and read. Most tests share a fixture that supplies a database path in a fresh folder and
 * the migration list; they open a connection, run the pending migrations and inspect the result
 * with plain queries. The remaining ones check the embedded migration texts and the opening of a
 * connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/db/connection.h"
#include "src/db/migrations.h"
#include "src/db/statements.h"

namespace quelto::db {
namespace {

// The digits of the date and time that begin each migration's name: 2023-03-12-144110 becomes
// 20230312144110. All have the same length, so text order is also time order.
const std::vector<std::string> kAllVersions = {"20230312144110", "20230603135657", "20230706173700"};

// A failed query marks the test as failed and yields an empty list, so the caller carries on.
std::vector<std::string> column(Connection& c, const std::string& sql) {
  auto texts = c.select_texts(sql);
  EXPECT_TRUE(texts) << texts.error().message;
  return texts.value_or(std::vector<std::string>{});
}

// Sorted by name, not by creation, which is why file_search comes before installed_apps in the
// expectations.
std::vector<std::string> tables(Connection& c) {
  return column(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

// Needs schema_migrations to exist, so call it only after a migration run, even a failed one.
std::vector<std::string> recorded(Connection& c) {
  return column(c, "SELECT version FROM schema_migrations ORDER BY version");
}

class Migrations : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the database file starts out absent every
  // time.
  Connection open() { return std::move(*Connection::open((dir_ / "store.sqlite").string())); }
  testing::TempDir dir_;
  std::vector<Migration> migrations_ = embedded_migrations();
};

TEST(MigrationFiles, EmbeddedInOrderWithVersions) {
  const std::vector<Migration> migrations = embedded_migrations();
  // Stops here on a wrong count, because the loop below indexes three elements.
  ASSERT_EQ(migrations.size(), 3u);
  const std::string names[] = {"2023-03-12-144110_create_currency_json_table",
                               "2023-06-03-135657_create_installed_apps", "2023-07-06-173700_file_search"};
  const std::string tables[] = {"currency_json", "installed_apps", "file_search"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(migrations[i].name, names[i]);
    EXPECT_EQ(migration_version(migrations[i].name), kAllVersions[i]);
    // A one-line comment first, CR LF line ends.
    EXPECT_TRUE(migrations[i].up.starts_with("-- ")) << migrations[i].up;
    // The leading CR LF shows that the line ends survived embedding and that the statement starts
    // its own line.
    EXPECT_NE(migrations[i].up.find("\r\nCREATE TABLE " + tables[i] + " (id INTEGER NOT NULL PRIMARY KEY, body TEXT"),
              std::string::npos);
    EXPECT_NE(migrations[i].down.find("\r\nDROP TABLE " + tables[i] + "\r\n"), std::string::npos);
  }
}

TEST_F(Migrations, FreshDatabaseRunsAllThreeInOrder) {
  Connection c = open();
  auto applied = run_pending_migrations(c, migrations_);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, kAllVersions);
  EXPECT_EQ(recorded(c), kAllVersions);
  EXPECT_EQ(tables(c), (std::vector<std::string>{"currency_json", "file_search", "installed_apps", "schema_migrations"}));
  EXPECT_TRUE(select_currency_json_body(c)->empty());
  EXPECT_TRUE(select_installed_apps_body(c)->empty());
  EXPECT_EQ(column(c, "SELECT count(*) FROM file_search"), std::vector<std::string>{"0"});
}

TEST_F(Migrations, SecondRunAppliesNothing) {
  Connection c = open();
  ASSERT_TRUE(run_pending_migrations(c, migrations_));
  auto again = run_pending_migrations(c, migrations_);
  ASSERT_TRUE(again) << again.error();
  // Having nothing to do is a success with an empty list, not an error.
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(recorded(c), kAllVersions);
}

TEST_F(Migrations, PartiallyMigratedFileGetsTheRestInVersionOrder) {
  Connection c = open();
  // Leaves one version recorded and two pending.
  ASSERT_TRUE(run_pending_migrations(c, std::span(migrations_).first(1)));
  // Given in reverse, still applied in version order.
  std::vector<Migration> reversed(migrations_.rbegin(), migrations_.rend());
  auto applied = run_pending_migrations(c, reversed);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, (std::vector<std::string>{"20230603135657", "20230706173700"}));
  EXPECT_EQ(recorded(c), kAllVersions);
}

TEST_F(Migrations, TableWithoutBookkeepingFailsAndStopsTheRun) {
  Connection c = open();
  // The table exists but no version is recorded, so the first migration still counts as pending
  // and its CREATE TABLE fails.
  ASSERT_TRUE(c.execute_batch("CREATE TABLE currency_json (id INTEGER PRIMARY KEY, body TEXT)"));
  auto applied = run_pending_migrations(c, migrations_);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(),
            "Failed to run 2023-03-12-144110_create_currency_json_table with: table currency_json already exists");
  EXPECT_TRUE(recorded(c).empty());
  // The bookkeeping table outlives the failure, while the two later migrations never ran.
  EXPECT_EQ(tables(c), (std::vector<std::string>{"currency_json", "schema_migrations"}));
}

TEST_F(Migrations, FailureRollsBackOnlyTheFailingMigration) {
  Connection c = open();
  std::vector<Migration> migrations = migrations_;
  // The first statement is valid and creates the table before the second fails, so the missing
  // installed_apps below proves a rollback.
  migrations[1].up = "CREATE TABLE installed_apps (id INTEGER);\r\nNOT SQL AT ALL;\r\n";
  auto applied = run_pending_migrations(c, migrations);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with("Failed to run 2023-06-03-135657_create_installed_apps with: "))
      << applied.error();
  // The migration before the failing one stays applied and recorded.
  EXPECT_EQ(recorded(c), std::vector<std::string>{"20230312144110"});
  EXPECT_EQ(tables(c), (std::vector<std::string>{"currency_json", "schema_migrations"}));
}

TEST_F(Migrations, InsertIntoEmptyTableGetsRowOneWhichUpdateReaches) {
  Connection c = open();
  ASSERT_TRUE(run_pending_migrations(c, migrations_));
  EXPECT_EQ(*insert_currency_json(c, "first"), 1);
  EXPECT_EQ(column(c, "SELECT id FROM currency_json"), std::vector<std::string>{"1"});
  // A result of 1 means one row changed, so kPayloadRowId matches the id the first insert
  // received.
  EXPECT_EQ(*update_currency_json(c, "second", kPayloadRowId), 1);
  EXPECT_EQ(*select_currency_json_body(c), std::vector<std::string>{"second"});

  EXPECT_EQ(*insert_installed_apps(c, "[]"), 1);
  EXPECT_EQ(*update_installed_apps(c, "[{\"x\":1}]", kPayloadRowId), 1);
  // Still 1 for a second row, so inserts return the number of rows changed, not the new id.
  EXPECT_EQ(*insert_installed_apps(c, "[2]"), 1);
  EXPECT_EQ(*select_installed_apps_body(c), (std::vector<std::string>{"[{\"x\":1}]", "[2]"}));
}

TEST_F(Migrations, ValuesAreBoundNeverSpliced) {
  Connection c = open();
  ASSERT_TRUE(run_pending_migrations(c, migrations_));
  // Pasted into a quoted literal, this text would close it and drop the table; bound as a
  // parameter, it comes back unchanged.
  const std::string hostile = "x'); DROP TABLE currency_json; --";
  ASSERT_TRUE(insert_currency_json(c, hostile));
  EXPECT_EQ(*select_currency_json_body(c), std::vector<std::string>{hostile});
}

TEST_F(Migrations, StatementOnMissingTableReportsSqliteText) {
  Connection c = open();
  // No migration has run on this connection, so the table does not exist.
  auto bodies = select_currency_json_body(c);
  ASSERT_FALSE(bodies);
  EXPECT_EQ(bodies.error().message, "no such table: currency_json");
}

TEST(Connection, OpensCreatesAndReportsFailure) {
  testing::TempDir dir;
  ConnectionTarget target{(dir / "store.sqlite").string()};
  ASSERT_TRUE(establish_connection(target));
  EXPECT_TRUE(std::filesystem::exists(dir / "store.sqlite"));

  // SQLite creates a missing database file but not the folders above it.
  ConnectionTarget missing_folder{(dir / "no" / "such" / "store.sqlite").string()};
  auto failed = establish_connection(missing_folder);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Error connecting to " + missing_folder.path + ": ")) << failed.error();
}

}  // namespace
}  // namespace quelto::db
