/*
 * Checks the registry layer from the bottom up: error texts, the bytes of a value, the in-memory
 * hive, its stored text, and last the hive kept in a file. Values are built with helpers such as
 * string_value, put under backslash-separated key paths, and read back in different letter case to
 * show that lookups ignore it. The file-backed tests share a fixture whose folders lie in a
 * temporary directory, so the stored hive and the autostart entry can be inspected on disk.
 * Failures are compared by numeric code, mostly through code_of.
 */
#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "src/platform/autostart_linux.h"
#include "src/platform/known_folders_fake.h"
#include "src/platform/registry_linux.h"
#include "src/platform/registry_memory.h"

namespace quelto::platform {
namespace {

constexpr uint32_t kNotFound = 2;

// Success becomes 0, so an EXPECT_EQ against a nonzero code also fails when the call unexpectedly
// succeeds.
uint32_t code_of(const WinResult<void>& r) { return r ? 0 : r.error().code(); }

TEST(WinError, DisplaysTheSystemsEnglishTextAndCode) {
  EXPECT_EQ(WinError(WinErrorCode::FileNotFound).display(),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(WinError(WinErrorCode::BadFileType).display(),
            "The file type being saved or retrieved has been blocked. (os error 222)");
  EXPECT_EQ(WinError(WinErrorCode::BadPathname).display(), "The specified path is invalid. (os error 161)");
  // A code without a known text is shown twice, in hexadecimal and in decimal: 1234 is 0x4d2.
  EXPECT_EQ(WinError(1234u).display(), "Unknown error (0x4d2) (os error 1234)");
}

// Sizes count bytes, two per UTF-16 unit, low byte first. The two UTF-8 bytes C3 A9 become the one
// unit E9 00, while the four-byte character needs two units, which with the NUL makes 6 bytes.
TEST(RegistryValue, StringDataIsUtf16WithOneTerminatingNul) {
  EXPECT_EQ(string_value("").data, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(string_value("a\xC3\xA9").data, (std::vector<uint8_t>{'a', 0, 0xE9, 0, 0, 0}));
  EXPECT_EQ(string_value("\xF0\x9F\x98\x80").data.size(), 6u);  // a surrogate pair and the NUL
}

TEST(RegistryValue, TextOfEachValueType) {
  struct Case {
    const char* what;
    RegistryValue value;
    WinResult<std::string> text;
  };
  const auto bad_type = std::unexpected(WinError(WinErrorCode::BadFileType));
  // Raw bytes are spelled out where string_value could not produce the case. The pair 00 D8 is the
  // unit 0xD800, a high surrogate; with 'x' after it instead of a low one, it reads as U+FFFD, EF
  // BF BD in UTF-8. The type decides before the data does: type 12 holds valid string bytes and is
  // still refused.
  const Case cases[] = {
      {"empty string", string_value(""), ""},
      {"string", string_value("C:\\quelto.exe"), "C:\\quelto.exe"},
      {"expand string, not expanded", {kRegExpandString, string_value("%APPDATA%\\x").data}, "%APPDATA%\\x"},
      {"trailing NULs dropped", {kRegString, {'a', 0, 0, 0, 0, 0}}, "a"},
      {"no NUL at all", {kRegString, {'a', 0, 'b', 0}}, "ab"},
      {"multi string", multi_string_value({"a", "b"}), "a\nb"},
      {"unpaired surrogate", {kRegString, {0x00, 0xD8, 'x', 0, 0, 0}}, "\xEF\xBF\xBDx"},
      {"odd last byte ignored", {kRegString, {'a', 0, 'b'}}, "a"},
      {"dword", dword_value(1), bad_type},
      {"binary", {3, {1, 2}}, bad_type},
      {"type 12", {12, string_value("a").data}, bad_type},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.what;
}

TEST(MemoryRegistry, KeysAndValuesFollowTheWindowsRules) {
  MemoryRegistry hive;
  EXPECT_EQ(code_of(hive.open_key("Software\\Quelto")), kNotFound);
  ASSERT_TRUE(hive.create_key("Software\\Quelto\\"));
  EXPECT_TRUE(hive.open_key("SOFTWARE"));  // created on the way, found in any case
  EXPECT_TRUE(hive.open_key("software\\QUELTO"));
  EXPECT_TRUE(hive.open_key(""));  // the hive's root

  // One trailing backslash was accepted above, but a leading one, a doubled one inside the path,
  // or nothing but backslashes gives error 161, the invalid path.
  for (const char* bad : {"\\Software", "Software\\\\Quelto", "\\\\"})
    EXPECT_EQ(code_of(hive.create_key(bad)), 161u) << bad;

  // Setting a value does not create its key; the key has to exist first.
  EXPECT_EQ(code_of(hive.set_value("Software\\Missing", "v", string_value("x"))), kNotFound);
  ASSERT_TRUE(hive.set_value("Software\\Quelto", "Launch", string_value("one")));
  ASSERT_TRUE(hive.set_value("software\\quelto", "LAUNCH", string_value("two")));  // the same value
  EXPECT_EQ(hive.query_value("Software\\Quelto", "launch"), string_value("two"));
  EXPECT_EQ(hive.query_value("Software\\Quelto", "other").error().code(), kNotFound);
  EXPECT_TRUE(hive.delete_value("Software\\Quelto", "Launch"));
  // The second delete finds nothing, which shows that "Launch" and "LAUNCH" were one value and not
  // two.
  EXPECT_EQ(code_of(hive.delete_value("Software\\Quelto", "Launch")), kNotFound);
}

TEST(MemoryRegistry, ANewProfileHasTheSignInKey) {
  const MemoryRegistry hive = MemoryRegistry::new_profile();
  // A missing key and a missing value both give code 2, so the key is opened first to tell the two
  // apart.
  EXPECT_TRUE(hive.open_key(kRunKeyPath));
  EXPECT_EQ(hive.query_value(kRunKeyPath, "quelto").error().code(), kNotFound);
}

TEST(MemoryRegistry, StoredFormReadsBackAndRefusesOtherText) {
  MemoryRegistry hive;
  ASSERT_TRUE(hive.create_key("A\\B"));
  ASSERT_TRUE(hive.set_value("A\\B", "s", string_value("x")));
  ASSERT_TRUE(hive.set_value("A", "d", dword_value(7)));
  auto back = MemoryRegistry::from_text(hive.to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->query_value("a\\b", "S"), string_value("x"));
  EXPECT_EQ(back->query_value("A", "d"), dword_value(7));
  // Writing the restored hive again must give identical text, so the stored form does not change
  // by being loaded and saved.
  EXPECT_EQ(back->to_text(), hive.to_text());
  // In order: no text, an array at the top, "keys" as an object instead of an array, a path with a
  // leading backslash, and value data that cannot be decoded.
  for (const char* bad : {"", "[]", "{\"keys\":{}}", "{\"keys\":[{\"path\":\"\\\\x\",\"values\":[]}]}",
                          "{\"keys\":[{\"path\":\"a\",\"values\":[{\"name\":\"v\",\"type\":1,\"data\":\"!\"}]}]}"})
    EXPECT_FALSE(MemoryRegistry::from_text(bad)) << bad;
}

TEST(MemoryRegistry, AKeyIsStoredOnceAndTheKeysAboveItFollowFromItsPath) {
  MemoryRegistry hive;
  ASSERT_TRUE(hive.create_key("A\\B\\C"));
  ASSERT_TRUE(hive.create_key("A\\Empty"));
  ASSERT_TRUE(hive.set_value("A", "v", string_value("x")));
  const std::string text = hive.to_text();
  // The needles are in JSON form, where each backslash of a path is doubled. "A" is listed because
  // it holds a value, and A\Empty because no key below it implies it.
  for (const char* listed : {"\"A\"", "\"A\\\\B\\\\C\"", "\"A\\\\Empty\""})
    EXPECT_NE(text.find(listed), std::string::npos) << listed << " in " << text;
  // The closing quote in the needle matters: without it the text of A\B\C would match too.
  EXPECT_EQ(text.find("\"A\\\\B\""), std::string::npos) << "A\\B follows from A\\B\\C: " << text;

  auto back = MemoryRegistry::from_text(text);
  ASSERT_TRUE(back);
  for (const char* key : {"a", "A\\b", "a\\B\\c", "A\\EMPTY"}) EXPECT_TRUE(back->open_key(key)) << key;
  EXPECT_EQ(back->query_value("A", "V"), string_value("x"));

  // The form that listed every key above each key still reads.
  auto listed_all = MemoryRegistry::from_text(
      R"({"keys":[{"path":"","values":[]},{"path":"A","values":[]},{"path":"A\\B","values":[]}]})");
  ASSERT_TRUE(listed_all);
  EXPECT_TRUE(listed_all->open_key("a\\b"));
}

class FileRegistryTest : public ::testing::Test {
 protected:
  // This body runs after hive_ and autostart_ have been built, so the tests depend on both asking
  // folders_ for its paths when called, not at construction.
  FileRegistryTest() {
    folders_.data = dir_ / "data";
    folders_.autostart_dir = dir_ / "config" / "autostart";
  }
  std::filesystem::path entry() const { return dir_ / "config" / "autostart" / "quelto.desktop"; }

  // Order matters here: members are initialised as declared, and autostart_ and hive_ are given
  // the ones above them. The directory is destroyed last.
  testing::TempDir dir_;
  FakeKnownFolders folders_;
  XdgAutostart autostart_{folders_, "quelto"};
  FileRegistry hive_{folders_, &autostart_};
};

TEST_F(FileRegistryTest, AMissingFileReadsAsANewProfileAndIsNotWrittenByReads) {
  EXPECT_TRUE(hive_.open_key(kRunKeyPath));
  EXPECT_EQ(hive_.query_value(kRunKeyPath, "quelto").error().code(), kNotFound);
  EXPECT_TRUE(hive_.create_key(kRunKeyPath));  // exists already: nothing to write
  EXPECT_FALSE(std::filesystem::exists(*hive_.hive_path()));
}

TEST_F(FileRegistryTest, ChangesLastAcrossInstances) {
  ASSERT_TRUE(hive_.create_key("Software\\Quelto"));
  ASSERT_TRUE(hive_.set_value("Software\\Quelto", "theme", string_value("dark")));
  FileRegistry again(folders_, nullptr);
  EXPECT_EQ(again.query_value("SOFTWARE\\quelto", "Theme"), string_value("dark"));
  EXPECT_TRUE(again.open_key(kRunKeyPath));  // the new profile's keys were kept too
  ASSERT_TRUE(again.delete_value("Software\\Quelto", "theme"));
  // The value was deleted through the other instance, so hive_ has to see the file's present state
  // and not a copy from its own earlier write.
  EXPECT_EQ(hive_.query_value("Software\\Quelto", "theme").error().code(), kNotFound);
}

TEST_F(FileRegistryTest, AnUnreadableFileIsACorruptDatabaseAndStaysAsItWas) {
  std::filesystem::create_directories(hive_.hive_path()->parent_path());
  testing::write_file(*hive_.hive_path(), "{not json");
  EXPECT_EQ(hive_.open_key("").error().display(), "The configuration registry database is corrupt. (os error 1009)");
  // A change is refused as well, since writing a fresh hive here would replace the unreadable
  // contents.
  EXPECT_EQ(code_of(hive_.create_key("x")), 1009u);
  EXPECT_EQ(testing::read_file(*hive_.hive_path()), "{not json");
}

TEST_F(FileRegistryTest, WithoutADataFolderEveryCallFails) {
  // The folder disappears after hive_ was built, and the calls fail with 1016, not with the 1009
  // of a corrupt file.
  folders_.data.reset();
  EXPECT_EQ(code_of(hive_.open_key("")), 1016u);
  EXPECT_EQ(code_of(hive_.create_key("x")), 1016u);
}

TEST_F(FileRegistryTest, TheSignInValueKeepsTheAutostartEntry) {
  ASSERT_TRUE(hive_.set_value(kRunKeyPath, "quelto", string_value("/opt/my apps/quelto")));
  EXPECT_EQ(testing::read_file(entry()),
            "[Desktop Entry]\nType=Application\nName=quelto\nExec=\"/opt/my apps/quelto\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Both the key path and the value name differ in case from those used to set it, and the entry
  // must still be recognised and removed.
  ASSERT_TRUE(hive_.delete_value("software\\microsoft\\windows\\currentversion\\run", "QUELTO"));
  EXPECT_FALSE(std::filesystem::exists(entry()));

  // Other values and other keys leave the entry alone.
  ASSERT_TRUE(hive_.set_value(kRunKeyPath, "other", string_value("/bin/other")));
  ASSERT_TRUE(hive_.create_key("Software\\Run"));
  // The value name matches, but the key only shares its last part, "Run", with the sign-in key;
  // the whole path decides.
  ASSERT_TRUE(hive_.set_value("Software\\Run", "quelto", string_value("/bin/quelto")));
  EXPECT_FALSE(std::filesystem::exists(entry()));

  // Deleting a value that is not there still leaves no entry behind.
  testing::write_file(entry(), "stale");
  EXPECT_EQ(code_of(hive_.delete_value(kRunKeyPath, "quelto")), kNotFound);
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST(DesktopExecArgument, TheProgramPathStaysOneArgumentWithNoFieldCodes) {
  struct Case {
    std::string path, exec;
  };
  // Two layers of escaping apply. Inside the quotes a backslash goes before ", $, ` and \, then
  // the file's own string rule doubles each backslash. So $ becomes \\$, and a single backslash
  // becomes two and then four. A percent sign is doubled so that %f is not read as a field code,
  // and a line break becomes \n, which keeps the entry on one line.
  const Case cases[] = {
      {"/usr/bin/quelto", "\"/usr/bin/quelto\""},
      {"/a b/c", "\"/a b/c\""},
      {"/x\"y", "\"/x\\\\\"y\""},          // \" inside the quotes, its backslash escaped for the file
      {"/$HOME/`id`", "\"/\\\\$HOME/\\\\`id\\\\`\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%/%f", "\"/100%%/%%f\""},
      {"/a\nb", "\"/a\\nb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace quelto::platform
