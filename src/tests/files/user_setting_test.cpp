/*
 * Each test puts a settings text, or nothing, into a temporary folder of its own, loads it, then
 * checks both the returned setting and the bytes left on disk. A file that reads stays
 * byte-identical. One that does not is kept under a backup name before the default text takes its
 * place, and the load returns the defaults. Where the file cannot be created or kept, the defaults
 * still come back and the disk stays as it was.
 */
#include "src/files/user_setting.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/temp_dir.h"

namespace quelto::files {
namespace {

// Compared byte for byte, so the indent, the key order and the lack of a final newline all count.
constexpr std::string_view kDefaultText =
    "{\n"
    "  \"theme\": 0,\n"
    "  \"lang\": \"default\",\n"
    "  \"exclude_index_path\": [],\n"
    "  \"ext\": {}\n"
    "}";

class UserSettingTest : public ::testing::Test {
 protected:
  std::string path() const { return (dir_ / "preference.json").string(); }
  // The first backup name; once it is taken, ".1" up to ".9" is added to it.
  std::string backup() const { return path() + ".bak"; }
  testing::TempDir dir_;
};

TEST_F(UserSettingTest, MissingFileIsWrittenWithTheDefaults) {
  EXPECT_EQ(load_user_setting(path()), UserSetting{});
  EXPECT_EQ(testing::read_file(path()), kDefaultText);
  EXPECT_FALSE(std::filesystem::exists(backup()));
  // What was written reads back without being rewritten.
  EXPECT_EQ(load_user_setting(path()), UserSetting{});
  EXPECT_EQ(default_user_setting_text(), kDefaultText);
}

// Key order and line breaks differ from the default text, so a load that wrote the setting back
// would show in the byte comparison.
TEST_F(UserSettingTest, ValidFileIsReadAndLeftByteIdentical) {
  const std::string text =
      "{\"ext\": {\"md\": \"typora\"}, \"lang\": \"zh\",\n"
      "  \"exclude_index_path\": [\"C:/Users/user/Videos\", \"/home/user/.cache\"], \"theme\": 255}";
  testing::write_file(path(), text);
  UserSetting setting = load_user_setting(path());
  // The highest theme accepted: 256 is among the cases below that do not read.
  EXPECT_EQ(setting.theme, 255);
  EXPECT_EQ(setting.lang, "zh");
  EXPECT_EQ(setting.exclude_index_path, (std::vector<std::string>{"C:/Users/user/Videos", "/home/user/.cache"}));
  EXPECT_EQ(setting.ext, (std::map<std::string, std::string>{{"md", "typora"}}));
  EXPECT_EQ(testing::read_file(path()), text);
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

// An unknown key, even one holding an object, neither fails the load nor gets lost, since the file
// is not rewritten.
TEST_F(UserSettingTest, ExtraKeyIsIgnoredAndTheFileKept) {
  const std::string text =
      R"({"theme": 1, "lang": "en", "exclude_index_path": [], "ext": {}, "window": {"width": 800}})";
  testing::write_file(path(), text);
  UserSetting setting = load_user_setting(path());
  EXPECT_EQ(setting.theme, 1);
  EXPECT_EQ(setting.lang, "en");
  EXPECT_EQ(testing::read_file(path()), text);
}

TEST_F(UserSettingTest, ByteOrderMarkIsAccepted) {
  const std::string text = "\xEF\xBB\xBF{\"theme\": 2, \"lang\": \"x\", \"exclude_index_path\": [\"/a\"], \"ext\": {}}";
  testing::write_file(path(), text);
  UserSetting setting = load_user_setting(path());
  EXPECT_EQ(setting.theme, 2);
  EXPECT_EQ(setting.exclude_index_path, std::vector<std::string>{"/a"});
  EXPECT_EQ(testing::read_file(path()), text);
}

TEST_F(UserSettingTest, FileThatDoesNotReadIsKeptAsBackupThenDefaultsWritten) {
  struct Case {
    const char* why;
    std::string text;
  };
  // One absent or wrong part gives up the whole file: missing keys are not filled in from the
  // defaults, and the parts that do read are not used.
  const Case cases[] = {
      {"only one key", R"({"exclude_index_path": ["C:/Windows"]})"},
      {"theme out of range", R"({"theme": 256, "lang": "", "exclude_index_path": [], "ext": {}})"},
      {"theme as text", R"({"theme": "0", "lang": "", "exclude_index_path": [], "ext": {}})"},
      {"path not a text", R"({"theme": 0, "lang": "", "exclude_index_path": [1], "ext": {}})"},
      {"ext value not a text", R"({"theme": 0, "lang": "", "exclude_index_path": [], "ext": {"a": 1}})"},
      {"key given twice", R"({"theme": 0, "theme": 1, "lang": "", "exclude_index_path": [], "ext": {}})"},
      {"an array, not an object", R"([0, "default", [], {}])"},
      {"not JSON", "{\"theme\": 0,"},
      {"empty", ""},
      {"not UTF-8", "{\"theme\": 0, \"lang\": \"\xff\", \"exclude_index_path\": [], \"ext\": {}}"},
  };
  for (const Case& c : cases) {
    // A new folder for each case: in a shared one the second backup would land at ".bak.1" instead
    // of ".bak".
    testing::TempDir dir;
    const std::string file = (dir / "preference.json").string();
    testing::write_file(file, c.text);
    EXPECT_EQ(load_user_setting(file), UserSetting{}) << c.why;
    EXPECT_EQ(testing::read_file(file), kDefaultText) << c.why;
    EXPECT_EQ(testing::read_file(file + ".bak"), c.text) << c.why;
  }
}

TEST_F(UserSettingTest, LaterBrokenFilesKeepEveryEarlierBackup) {
  const std::string texts[] = {"{first", "{second", "{third"};
  for (const std::string& text : texts) {
    testing::write_file(path(), text);
    EXPECT_EQ(load_user_setting(path()), UserSetting{});
  }
  // The oldest backup keeps the plain name. The second load finds it taken and moves on to
  // ".bak.1", the third to ".bak.2".
  EXPECT_EQ(testing::read_file(backup()), "{first");
  EXPECT_EQ(testing::read_file(backup() + ".1"), "{second");
  EXPECT_EQ(testing::read_file(backup() + ".2"), "{third");
  EXPECT_EQ(testing::read_file(path()), kDefaultText);
}

TEST_F(UserSettingTest, DefaultsAreUsedWhenTheFolderIsMissing) {
  std::string missing = (dir_ / "no-such-folder" / "preference.json").string();
  EXPECT_EQ(load_user_setting(missing), UserSetting{});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-folder"));
}

TEST_F(UserSettingTest, UserFileIsNotOverwrittenWhenItCannotBeKept) {
  // Every backup name taken: the file stays, and so does every backup.
  testing::write_file(path(), "{broken");
  // Takes ten names: ".bak" for 0, then ".bak.1" to ".bak.9".
  for (int n = 0; n < 10; ++n) testing::write_file(backup() + (n == 0 ? "" : "." + std::to_string(n)), "old");
  EXPECT_EQ(load_user_setting(path()), UserSetting{});
  EXPECT_EQ(testing::read_file(path()), "{broken");
  EXPECT_EQ(testing::read_file(backup() + ".9"), "old");
  // The search for a free name ends at ".9"; with none left, keeping the user's text goes before
  // writing the defaults.
  EXPECT_FALSE(std::filesystem::exists(backup() + ".10"));
}

}  // namespace
}  // namespace quelto::files
