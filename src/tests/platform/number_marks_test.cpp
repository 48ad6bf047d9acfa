/*
 * Checks which decimal and group marks are read for a named locale and for the environment's own.
 */
#include "src/platform/number_marks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quelto::platform {
namespace {

TEST(NumberMarks, CLocaleHasAPointAndNoGroupMark) {
  const auto marks = read_number_marks("C");
  ASSERT_TRUE(marks.has_value()) << marks.error();
  EXPECT_EQ(marks->decimal, ".");
  EXPECT_EQ(marks->group, "");
}

TEST(NumberMarks, UnknownLocaleIsAFailureAndTheEnvironmentFallsBackToC) {
  EXPECT_FALSE(read_number_marks("xx_NOWHERE.UTF-8").has_value());
  // A user locale the system lacks reads as the C locale.
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the pointer getenv gave.
  const std::string before = saved ? saved : "";
  // LC_ALL outranks the other locale variables, so the rest of the environment cannot affect the
  // result.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  const auto marks = read_locale_number_marks();
  // Restored before the assertions, since a failed ASSERT returns at once.
  if (saved) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(marks->decimal, ".");
  EXPECT_EQ(marks->group, "");
}

}  // namespace
}  // namespace quelto::platform
