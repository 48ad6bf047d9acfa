/*
 * Tests the calendar helpers: shifting a date and time by seconds, splitting a system clock
 * instant, fixed text forms, and rounding durations to whole seconds. A date and time is a date
 * plus seconds since midnight plus nanoseconds, and the expected values are built in that same
 * form.
 */
#include "calculator/calendar.h"

#include <gtest/gtest.h>

namespace tallivore {
namespace {

using namespace std::chrono;

CalendarDateTime at(int y, unsigned m, unsigned d, uint32_t seconds, uint32_t nanos = 0) {
  return CalendarDateTime{year{y} / m / d, seconds, nanos};
}

TEST(Calendar, ShiftingMovesTheDateAcrossMidnightAndYears) {
  EXPECT_EQ(shifted(at(2024, 3, 5, 23 * 3600 + 1800), 3600), at(2024, 3, 6, 1800));
  // 2024 is a leap year, so one hour before 00:30 on 1 March is 23:30 on 29 February.
  EXPECT_EQ(shifted(at(2024, 3, 1, 1800), -3600), at(2024, 2, 29, 23 * 3600 + 1800));
  EXPECT_EQ(shifted(at(2023, 12, 31, 86399, 7), 1), at(2024, 1, 1, 0, 7));
  EXPECT_EQ(shifted(at(1970, 1, 1, 0), -1), at(1969, 12, 31, 86399));
  EXPECT_EQ(shifted(at(2024, 1, 1, 0), 0), at(2024, 1, 1, 0));
}

TEST(Calendar, InstantsBecomeDateAndTimeOfDay) {
  // 14 * 3600 + 30 * 60 + 5 = 52205.
  EXPECT_EQ(to_calendar(sys_days{year{2024} / 3 / 5} + 14h + 30min + 5s + 250ms), at(2024, 3, 5, 52205, 250'000'000));
  EXPECT_EQ(to_calendar(sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 1ns), at(1969, 12, 31, 86399, 1));
}

TEST(Calendar, FixedTextForms) {
  EXPECT_EQ(format_time_of_day(at(2024, 3, 5, 3600 + 2 * 60 + 3)), "01:02:03");
  // A leap second is second 86399 with a billion nanoseconds or more, here 1.5 billion.
  EXPECT_EQ(format_time_of_day(at(2016, 12, 31, 86399, 1'500'000'000)), "23:59:60") << "a leap second";
  EXPECT_EQ(format_day_month_year(year{2024} / 3 / 5), "05/03/2024");
  EXPECT_EQ(format_day_month_year(year{33} / 1 / 9), "09/01/0033");
  EXPECT_EQ(format_day_month_year(year{12024} / 1 / 9), "09/01/+12024");
  EXPECT_EQ(format_iso_date(year{-1} / 1 / 9), "-0001-01-09");
}

TEST(Calendar, WholeSecondsRoundTowardZero) {
  // The nanoseconds count upward from the seconds: -2 s plus half a second is -1.5 s, cut to -1.
  EXPECT_EQ((SignedDuration{-2, 500'000'000}.whole_seconds()), -1);
  EXPECT_EQ((SignedDuration{-2, 0}.whole_seconds()), -2);
  EXPECT_EQ((SignedDuration{1, 999'999'999}.whole_seconds()), 1);
  EXPECT_TRUE((SignedDuration{-1, 999'999'999}.is_negative()));
}

}  // namespace
}  // namespace tallivore
