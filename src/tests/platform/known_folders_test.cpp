/*
 * Checks how the user and data folders are worked out from environment variables. Each test passes
 * a map in place of the real environment, so results don't depend on the machine, and then
 * compares the paths by their text.
 */
#include <map>

#include <gtest/gtest.h>

#include "src/platform/known_folders_linux.h"

namespace quelto::platform {
namespace {

// The lookup keeps its own copy of the map, as it is called after this function has returned. The
// program data folder is fixed here and needs no variable.
XdgKnownFolders with_env(std::map<std::string, std::string> env) {
  return XdgKnownFolders([env](const char* name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  }, std::filesystem::path("/data/quelto"));
}

TEST(XdgKnownFolders, DefaultsLieUnderHome) {
  const XdgKnownFolders folders = with_env({{"HOME", "/home/u"}});
  EXPECT_EQ(folders.roaming_app_data(), "/home/u/.config");
  EXPECT_EQ(folders.autostart(), "/home/u/.config/autostart");
  EXPECT_EQ(folders.program_data(), "/data/quelto");
  EXPECT_EQ(folders.data_dirs(),
            (std::vector<std::filesystem::path>{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
}

TEST(XdgKnownFolders, VariablesWinAndRelativePathsAreIgnored) {
  const XdgKnownFolders folders = with_env({{"HOME", "/home/u"},
                                            {"XDG_CONFIG_HOME", "/cfg"},
                                            {"XDG_DATA_HOME", "relative/share"},
                                            {"XDG_DATA_DIRS", "/opt/share::relative:/usr/share"}});
  EXPECT_EQ(folders.roaming_app_data(), "/cfg");
  EXPECT_EQ(folders.autostart(), "/cfg/autostart");
  // The relative data home falls back to the default under HOME. The list splits into four parts,
  // of which the empty one and "relative" are dropped.
  EXPECT_EQ(folders.data_dirs(),
            (std::vector<std::filesystem::path>{"/home/u/.local/share", "/opt/share", "/usr/share"}));
}

TEST(XdgKnownFolders, WithoutAHomeOnlyAbsoluteVariablesName) {
  const XdgKnownFolders folders = with_env({{"HOME", "not/absolute"}});
  EXPECT_EQ(folders.home(), std::nullopt);
  EXPECT_EQ(folders.roaming_app_data(), std::nullopt);
  EXPECT_EQ(folders.autostart(), std::nullopt);
  // Without a usable home the user's entry is left out, not replaced by an empty path.
  EXPECT_EQ(folders.data_dirs(), (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
}

}  // namespace
}  // namespace quelto::platform
