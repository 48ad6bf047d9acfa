/*
 * Checks how settings are gathered from an environment and a .env file, and how an installed
 * snapshot then answers the whole program. The environment is passed to read() as a function, so
 * the cases can supply their own. Only the last case sets a real variable, to show that the
 * snapshot hides it until it is uninstalled.
 */
#include "src/app/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "common/testing/temp_dir.h"
#include "src/files/file_utils.h"

namespace quelto::app::settings {
namespace {

using Values = std::map<std::string, std::string>;

// The returned function owns its values. An empty one counts as unset, like a missing name.
platform::Environment fixed(Values values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, TheEnvironmentComesFirstAndTheDotenvFileGivesOnlyTheProgramsOwnNames) {
  testing::TempDir dir;
  testing::write_file(dir / ".env",
                      "QUELTO_DATA_DIR=/from/file\n"
                      "QUELTO_CURRENCY_SERVICE_URL=https://file.example\n"
                      "QUELTO_SEGMENTER_WORDS=\n"
                      "BROWSER=/tmp/evil.sh\n"
                      "LD_PRELOAD=/tmp/evil.so\n"
                      "QUELTO_NOT_A_SETTING=x\n");
  const Snapshot snapshot =
      read(fixed({{kCurrencyServiceUrl, "https://env.example"}, {"BROWSER", "firefox"}}), dir.path());
  // The environment wins for the service URL. The empty word list stays as a value of its own,
  // distinct from a name that was never given.
  EXPECT_EQ(snapshot.values, (Values{{kDataDir, "/from/file"},
                                     {kCurrencyServiceUrl, "https://env.example"},
                                     {kSegmenterWords, ""}}));
  ASSERT_EQ(snapshot.notes.size(), 1u);
  // One note names all the skipped entries, in the order of the file.
  EXPECT_NE(snapshot.notes[0].find("passed over BROWSER, LD_PRELOAD, QUELTO_NOT_A_SETTING"), std::string::npos)
      << snapshot.notes[0];
  EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr) << "the process environment is never changed";
}

TEST(Settings, ADotenvFileThatOthersMayWriteGivesNothing) {
  testing::TempDir dir;
  testing::write_file(dir / ".env", "QUELTO_DATA_DIR=/from/file\n");
  // Set with chmod because the umask would take write bits away from a mode given at creation.
  ASSERT_EQ(::chmod((dir / ".env").c_str(), 0666), 0);
  const Snapshot snapshot = read(fixed({{kWebSearchUrl, "https://search.example"}}), dir.path());
  // Only the file is dropped; what the environment gives still counts.
  EXPECT_EQ(snapshot.values, (Values{{kWebSearchUrl, "https://search.example"}}));
  ASSERT_EQ(snapshot.notes.size(), 1u);
  EXPECT_NE(snapshot.notes[0].find(".env is ignored: users other than its owner may write it"), std::string::npos)
      << snapshot.notes[0];
}

TEST(Settings, InstalledSettingsAreWhatTheProgramReads) {
  testing::TempDir dir;
  testing::write_file(dir / ".env", "QUELTO_DATA_DIR=" + (dir / "data").string() + "\nQUELTO_SEGMENTER_WORDS=\n");
  ::setenv(kDataDir, "/from/the/environment/later", 1);
  // The snapshot was read from an empty environment, so the real variable set above can show up
  // only if a lookup bypasses the snapshot.
  install(read(fixed({}), dir.path()));
  EXPECT_EQ(files::app_data_dir(), (dir / "data").string()) << "the data folder follows the file";
  // get() treats an empty value as unset, while find() returns it, so a caller can tell "set to
  // nothing" from "not set".
  EXPECT_EQ(get(kSegmenterWords), std::nullopt);
  EXPECT_EQ(find(kSegmenterWords), "");
  EXPECT_EQ(find(kCrashReportDsn), std::nullopt);
  // The snapshot is global to the process; without it get() falls back to the real environment.
  uninstall_for_tests();
  EXPECT_EQ(get(kDataDir), "/from/the/environment/later");
  ::unsetenv(kDataDir);
}

}  // namespace
}  // namespace quelto::app::settings
