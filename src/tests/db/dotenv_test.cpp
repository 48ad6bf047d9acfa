#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"
#include "src/db/connection.h"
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

TEST(Dotenv, NearestFileInAParentFolderIsLoadedWithoutOverriding) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a" / "b" / "c");
  testing::write_file(dir / ".env", "QUELTO_TEST_DOTENV_FAR=far\n");
  testing::write_file(dir / "a" / ".env", "QUELTO_TEST_DOTENV_NEW=from-file\nQUELTO_TEST_DOTENV_SET=from-file\n");
  setenv("QUELTO_TEST_DOTENV_SET", "already", 1);
  unsetenv("QUELTO_TEST_DOTENV_NEW");
  unsetenv("QUELTO_TEST_DOTENV_FAR");

  // Loading happens as part of opening the database.
  ConnectionTarget target{(dir / "a" / "b" / "c" / "store.sqlite").string(), dir / "a" / "b" / "c"};
  ASSERT_TRUE(establish_connection(target));
  EXPECT_STREQ(std::getenv("QUELTO_TEST_DOTENV_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("QUELTO_TEST_DOTENV_SET"), "already");
  EXPECT_EQ(std::getenv("QUELTO_TEST_DOTENV_FAR"), nullptr);  // only the nearest file counts
  EXPECT_EQ(find_dotenv(dir / "a" / "b"), dir / "a" / ".env");

  unsetenv("QUELTO_TEST_DOTENV_NEW");
  unsetenv("QUELTO_TEST_DOTENV_SET");
}

}  // namespace
}  // namespace quelto::db
