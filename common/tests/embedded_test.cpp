/*
 * Checks that embedded files come back with their relative paths and exact bytes, an empty file
 * included.
 */
#include <gtest/gtest.h>

#include "common/embedded.h"

QUELTO_DECLARE_EMBEDDED(common_test_fixtures)

namespace quelto::common {
namespace {

TEST(Embedded, FilesKeepTheirBytesAndNames) {
  auto files = quelto::embedded::common_test_fixtures();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "empty.txt");
  EXPECT_EQ(files[0].data, "");
  EXPECT_EQ(files[1].path, "sub/bytes.bin");
  // The explicit length of 6 keeps the bytes after the NUL.
  EXPECT_EQ(files[1].data, std::string_view("a\0\xff\n\"\\", 6));
}

}  // namespace
}  // namespace quelto::common
