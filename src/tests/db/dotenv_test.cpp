/*
 * Covers reading of .env files at two levels. The first test hands text straight to parse_dotenv
 * and compares the key and value pairs; the other two put real files in a temporary folder and
 * check which file read_dotenv picked, why it was ignored, if it was, and the entries it returned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/db/dotenv.h"

namespace quelto::db {
namespace {

TEST(Dotenv, ParsesAssignments) {
  const auto parsed = parse_dotenv(
      "# comment\n"
      "\n"
      "PLAIN=value\n"
      "export EXPORTED=yes\r\n"
      "  SPACED  =  padded value   # trailing comment\n"
      "SINGLE='a # not comment \\n'\n"
      "DOUBLE=\"line\\nnext \\\"q\\\"\"\n"
      "EMPTY=\n"
      "HASH=a#b\n"
      "no equals sign\n"
      "BAD KEY=x\n"
      "UNCLOSED=\"abc\n"
      "LAST=1\n");
  // Pairs come in file order. The line without an equals sign, the key with a space and the
  // unclosed quote are dropped without ending the parse, so LAST still arrives. A # starts a
  // comment after a space but not inside a#b.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PLAIN", "value"},
      {"EXPORTED", "yes"},
      {"SPACED", "padded value"},
      {"SINGLE", "a # not comment \\n"},
      {"DOUBLE", "line\nnext \"q\""},
      {"EMPTY", ""},
      {"HASH", "a#b"},
      {"LAST", "1"},
  };
  EXPECT_EQ(parsed, expected);
}

TEST(Dotenv, NearestFileInAParentFolderIsReadAndTheEnvironmentLeftAlone) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a" / "b" / "c");
  testing::write_file(dir / ".env", "QUELTO_TEST_DOTENV_FAR=far\n");
  testing::write_file(dir / "a" / ".env", "QUELTO_TEST_DOTENV_NEW=from-file\n");
  // Cleared first, so an inherited value cannot make the null check at the end fail.
  unsetenv("QUELTO_TEST_DOTENV_NEW");

  const DotenvRead read = read_dotenv(dir / "a" / "b" / "c");
  // The search climbs from c through b and stops at a, so the .env at the top adds no entry.
  EXPECT_EQ(read.file, dir / "a" / ".env");
  EXPECT_EQ(read.ignored, "");
  EXPECT_EQ(read.entries, (std::vector<std::pair<std::string, std::string>>{{"QUELTO_TEST_DOTENV_NEW", "from-file"}}));
  EXPECT_EQ(std::getenv("QUELTO_TEST_DOTENV_NEW"), nullptr) << "reading changes no variable";
}

TEST(Dotenv, FileThatOthersControlIsIgnored) {
  struct Case {
    const char* what;
    mode_t mode;
    std::optional<uid_t> owner;  // nothing: this user
    const char* ignored;         // a part of the reason; empty: read
  };
  const Case cases[] = {
      {"own, private", 0600, std::nullopt, ""},
      {"own, readable by all", 0644, std::nullopt, ""},
      {"own, writable by the group", 0664, std::nullopt, "other than its owner may write"},
      {"own, writable by all", 0606, std::nullopt, "other than its owner may write"},
      {"another user's", 0644, 65534, "belongs to another user"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::write_file(dir / ".env", "QUELTO_DATA_DIR=/elsewhere\n");
    ASSERT_EQ(::chmod((dir / ".env").c_str(), c.mode), 0) << c.what;
    // A group of -1 leaves the group unchanged. Changing the owner usually needs privileges, and
    // the skip leaves the whole test, so this case comes last.
    if (c.owner && ::chown((dir / ".env").c_str(), *c.owner, static_cast<gid_t>(-1)) != 0)
      GTEST_SKIP() << "cannot give a file to another user here";
    const DotenvRead read = read_dotenv(dir.path());
    // The file is named even when its content is refused.
    EXPECT_EQ(read.file, dir / ".env") << c.what;
    if (*c.ignored == '\0') {
      EXPECT_EQ(read.ignored, "") << c.what;
      EXPECT_EQ(read.entries.size(), 1u) << c.what;
    } else {
      EXPECT_NE(read.ignored.find(c.ignored), std::string::npos) << c.what << ": " << read.ignored;
      EXPECT_TRUE(read.entries.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace quelto::db
