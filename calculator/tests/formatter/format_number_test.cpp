/*
 * Runs format_number over fixed numbers and compares the whole printed text. The first test drives
 * a table through one loop, with "." between groups and "," before the fraction. The others vary
 * the marks and pass infinities and NaN, where marks and digit counts leave no trace in the
 * output.
 */
#include "calculator/formatter/format_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace tallivore {
namespace {

struct Case {
  double x;
  uint8_t digits;
  // With this set, a fraction whose printed digits would all be zero is left out: 0.999 at two
  // digits prints "1", while 1234.5 keeps ",50".
  bool remove;
  bool rounding;
  const char* expected;
};

TEST(FormatNumber, GroupsRoundsAndDropsZeroFractions) {
  const Case cases[] = {
      {1234.5, 2, true, true, "1.234,50"},
      {1234, 2, true, true, "1.234"},
      {-0.004, 2, true, true, "-0"},
      {1234, 2, false, true, "1.234,00"},
      {2.005, 2, false, false, "2,005"},
      {10.5, 2, true, true, "10,50"},
      {999, 2, true, true, "999"},
      {1000, 2, true, true, "1.000"},
      {123456, 2, true, true, "123.456"},
      {1234567, 2, true, true, "1.234.567"},
      {3.000001, 2, true, true, "3"},
      {-1234.567, 2, true, true, "-1.234,57"},
      {0.999, 2, true, true, "1"},
      {5, 0, false, true, "5"},
      {1e21, 2, true, true, "1.000.000.000.000.000.000.000"},
      // The rounded value gains an integer digit the unrounded text lacks.
      {9.999, 2, false, false, "10,00"},
      // Counts past what 32 bits can scale print nine digits.
      {0.5, 12, false, true, "0,500000000"},
  };
  for (const Case& c : cases) {
    // The cast makes a failure show the digit count as a number; a uint8_t would stream as a
    // character.
    EXPECT_EQ(format_number(c.x, ".", ",", c.digits, c.remove, c.rounding), c.expected)
        << c.x << " digits " << int(c.digits);
  }
}

TEST(FormatNumber, MarksAreTextsOfAnyLength) {
  EXPECT_EQ(format_number(1234567.25, "\u202f", ".", 2, true, true), "1\u202f234\u202f567.25");
  EXPECT_EQ(format_number(1234567.25, "", ".", 2, true, true), "1234567.25");
}

TEST(FormatNumber, ValuesThatAreNotFinitePrintAsTokenValuesShowThem) {
  EXPECT_EQ(format_number(std::numeric_limits<double>::infinity(), ".", ",", 2, true, true), "inf");
  EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity(), ".", ",", 2, true, true), "-inf");
  EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN(), ".", ",", 2, true, true), "NaN");
}

}  // namespace
}  // namespace tallivore
