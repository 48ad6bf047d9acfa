/*
 * Follows the application list from a platform listing, through its JSON text in the
 * installed_apps table, to the records the list command answers, and then an application id from
 * the page to the launcher. A refresh lists the applications through the fake platform, stores the
 * list as one JSON body and returns it; loading parses that stored body again. The fixtures open a
 * database file in a temporary folder for each test, and the migrations have to run before the
 * table can be read or written. Failures travel as error strings, which the tests compare word for
 * word.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/db/migrations.h"
#include "src/db/statements.h"
#include "src/installed_apps/app_cache.h"
#include "src/installed_apps/installed_apps_commands.h"
#include "src/installed_apps/refresh.h"
#include "src/platform/icon_png.h"
#include "src/platform/installed_apps_fake.h"
#include "src/platform/opener_failures.h"

namespace quelto::installed_apps {
namespace {

TEST(AppList, CompactJsonInTheFieldOrder) {
  // The second record has a non-ASCII letter, quotes and a backslash, so the text below shows that
  // the last two are escaped while the letter stays as it is. Its empty icon is still written, as
  // "".
  const AppList apps = {{{"Files", "org.gnome.Nautilus.desktop"}, "iVBO"}, {{"Ä \"q\"", "x\\y"}, ""}};
  const std::string text = app_list_text(apps);
  EXPECT_EQ(text, R"([{"app_data":{"Name":"Files","AppID":"org.gnome.Nautilus.desktop"},"icon":"iVBO"},)"
                  R"({"app_data":{"Name":"Ä \"q\"","AppID":"x\\y"},"icon":""}])");
  EXPECT_EQ(read_app_list(text), apps);
  EXPECT_EQ(app_list_text({}), "[]");
}

TEST(AppList, ReadingIsStrictAboutTheRecords) {
  EXPECT_EQ(read_app_list(R"([{"icon":"i","extra":1,"app_data":["N","id"]}])"),
            (AppList{{{"N", "id"}, "i"}}));  // any order, unknown skipped, array form
  struct Case {
    std::string text, error;
  };
  // The column is the place where the reader noticed the problem, so it moves with the input. A
  // missing field is found at the closing brace of its object: in the first case the brace after
  // "N" is character 25. The duplicate is found at the end of the second "icon" key, character 55,
  // before its value is read.
  const Case cases[] = {
      {R"([{"app_data":{"Name":"N"},"icon":"i"}])", "missing field `AppID` at line 1 column 25"},
      {R"([{"app_data":{"Name":"N","AppID":"a"}}])", "missing field `icon` at line 1 column 38"},
      {R"([{"app_data":{"Name":"N","AppID":"a"},"icon":"i","icon":"j"}])", "duplicate field `icon` at line 1 column 55"},
      {R"([{"app_data":{"Name":1,"AppID":"a"},"icon":"i"}])", "invalid type: integer `1`, expected a string at line 1 column 22"},
      {R"([["N","i"]])", "invalid type: string \"N\", expected struct DataFromPowershell at line 1 column 5"},
      {R"({"app_data":{"Name":"N","AppID":"a"},"icon":"i"})", "invalid type: map, expected a sequence at line 1 column 48"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto read = read_app_list(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().display(), c.error) << c.text;
  }
}

class InstalledAppsCache : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so connection_ is already open although it is
  // declared further down. The result is dropped, so a failed migration shows up later, in the
  // first query of a test.
  InstalledAppsCache() { (void)db::run_pending_migrations(connection_, db::embedded_migrations()); }

  // Reads the raw stored texts past the JSON reader, so a test can count rows and compare the
  // exact body. The result is dereferenced unchecked: the select has to succeed.
  std::vector<std::string> bodies() { return *db::select_installed_apps_body(connection_); }

  // The id is derived from the name, so "Files" gets "Files.desktop" and a test can predict both
  // fields from one word.
  static platform::InstalledApp app(const std::string& name) {
    return {.name = name, .app_id = name + ".desktop", .icon_png = platform::blank_icon_png()};
  }

  // Must stay above connection_: members are built in order and destroyed in reverse, so the
  // folder exists when the database file is opened and the connection is gone before dir_ is
  // destroyed.
  testing::TempDir dir_;
  db::Connection connection_ = std::move(*db::Connection::open((dir_ / "store.sqlite").string()));
  platform::FakeInstalledApps apps_;
};

TEST_F(InstalledAppsCache, ANewDatabaseHasAnEmptyListUntilTheFirstRefresh) {
  EXPECT_EQ(load_installed_apps(connection_), AppList{});
  apps_.set_apps({app("Calculator"), app("Files")});
  auto refreshed = refresh_installed_apps(connection_, apps_);
  ASSERT_TRUE(refreshed) << refreshed.error();
  ASSERT_EQ(refreshed->size(), 2u);
  EXPECT_EQ((*refreshed)[0].app_data, (DataFromPowershell{"Calculator", "Calculator.desktop"}));
  // The icon travels as base64 text of the PNG bytes, because the JSON body cannot hold raw bytes.
  EXPECT_EQ((*refreshed)[0].icon, common::base64_encode(platform::blank_icon_png()));
  EXPECT_EQ(bodies(), std::vector<std::string>{app_list_text(*refreshed)});
  EXPECT_EQ(load_installed_apps(connection_), *refreshed);

  apps_.set_apps({app("Editor")});  // the next start's refresh updates row 1
  ASSERT_TRUE(refresh_installed_apps(connection_, apps_));
  ASSERT_EQ(bodies().size(), 1u);
  ASSERT_EQ(load_installed_apps(connection_)->size(), 1u);  // a machine with one application gets its list
  EXPECT_EQ(load_installed_apps(connection_)->front().app_data.name, "Editor");
}

TEST_F(InstalledAppsCache, WhateverTheFirstRowHeldIsReplaced) {
  for (const char* stored : {"[]", "not json at all"}) {
    // Empties the table first, so that the text inserted next is the first row in both rounds and
    // not a second one behind the list stored by the round before.
    ASSERT_TRUE(connection_.execute_batch("DELETE FROM installed_apps"));
    ASSERT_TRUE(db::insert_installed_apps(connection_, stored));
    apps_.set_apps({app("Files")});
    // The refresh must not depend on parsing the old row: a body that is no JSON is overwritten
    // just as an empty list is.
    ASSERT_TRUE(refresh_installed_apps(connection_, apps_)) << stored;
    EXPECT_EQ(bodies().size(), 1u) << stored;
    ASSERT_TRUE(load_installed_apps(connection_)) << stored;
    EXPECT_EQ(load_installed_apps(connection_)->size(), 1u) << stored;
  }
}

TEST_F(InstalledAppsCache, AFailedListingKeepsTheCachedList) {
  apps_.set_apps({app("Files")});
  ASSERT_TRUE(refresh_installed_apps(connection_, apps_));
  apps_.fail_listing("no applications folder");
  // The listing's error comes back unchanged, and the row stored by the earlier refresh is still
  // there to load.
  EXPECT_EQ(refresh_installed_apps(connection_, apps_), std::unexpected(std::string("no applications folder")));
  EXPECT_EQ(load_installed_apps(connection_)->size(), 1u);
}

TEST_F(InstalledAppsCache, AnUnreadableFirstRowFailsTheRead) {
  // The same broken record as in the reader's test, so the reader's message with column 25 returns
  // here behind the prefix that loading adds.
  ASSERT_TRUE(db::insert_installed_apps(connection_, R"([{"app_data":{"Name":"N"},"icon":"i"}])"));
  EXPECT_EQ(load_installed_apps(connection_),
            std::unexpected(std::string("Could not Parse data: missing field `AppID` at line 1 column 25")));
}

class InstalledAppsCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // The state takes over the connection by move. No migrations run here, so a test that needs the
  // table creates it itself.
  app::AppState state_{std::move(*db::Connection::open((dir_ / "store.sqlite").string())), app::build_calculator()};
  platform::FakeInstalledApps apps_;
  commands::InstalledAppsCommands commands_ = installed_apps_commands(apps_);
};

TEST_F(InstalledAppsCommandsTest, ListAnswersTheCachedRecords) {
  {
    // The block ends the lock before the command is given the same state. The local name db does
    // not get in the way of db::, since lookup before :: ignores variables.
    auto db = state_.db.lock();
    ASSERT_TRUE(db::run_pending_migrations(*db, db::embedded_migrations()));
  }
  EXPECT_EQ(commands_.get_list_installed_apps(state_), commands::Json::array());
  {
    auto db = state_.db.lock();
    ASSERT_TRUE(store_installed_apps(*db, {{{"Files", "files.desktop"}, "iVBO"}}));
  }
  EXPECT_EQ(commands_.get_list_installed_apps(state_)->dump(),
            R"([{"app_data":{"Name":"Files","AppID":"files.desktop"},"icon":"iVBO"}])");
}

TEST_F(InstalledAppsCommandsTest, ListFailsWithoutItsTable) {
  // No migrations ran, so SQLite's own message reaches the caller without a prefix.
  EXPECT_EQ(commands_.get_list_installed_apps(state_), std::unexpected(std::string("no such table: installed_apps")));
}

TEST_F(InstalledAppsCommandsTest, LaunchRestoresTheBackslashesThePageReplaced) {
  EXPECT_EQ(app_id_from_page("Microsoft.Windows/Explorer"), "Microsoft.Windows\\Explorer");
  ASSERT_TRUE(commands_.launch_app("org.gnome.Nautilus.desktop"));
  // Both slashes become backslashes, while the quote and the semicolon arrive at the launcher
  // unchanged.
  ASSERT_TRUE(commands_.launch_app("C:/Tools/it's;calc.exe"));
  EXPECT_EQ(apps_.launched(), (std::vector<std::string>{"org.gnome.Nautilus.desktop", "C:\\Tools\\it's;calc.exe"}));
  apps_.make_starter_missing();
  EXPECT_EQ(commands_.launch_app("x"), std::unexpected(std::string("failed to launch app")));
}

// The call has answered; the starter's later refusal goes to the program's
// open failures, which the page hears.
TEST_F(InstalledAppsCommandsTest, AStarterThatGivesUpLaterIsToldAsAnOpenFailure) {
  std::vector<platform::OpenFailure> heard;
  // The callback holds a reference to heard, so heard is declared first and outlives the handle.
  // The handle is kept in a variable because it stands for the subscription.
  const auto listening = platform::open_failures().listen([&](const platform::OpenFailure& f) { heard.push_back(f); });
  ASSERT_TRUE(commands_.launch_app("tool.desktop"));
  EXPECT_TRUE(heard.empty());
  apps_.refuse_launched("Unable to find terminal required for application");
  EXPECT_EQ(heard, (std::vector<platform::OpenFailure>{
                       {platform::OpenedThing::Application, "tool.desktop", "Unable to find terminal required for application"}}));
}

}  // namespace
}  // namespace quelto::installed_apps
