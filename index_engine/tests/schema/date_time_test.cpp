/*
 * Pins the UTC text of whole seconds since the Unix epoch, and the split of a time into floored
 * seconds and nanoseconds that count forward from them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "index_engine/schema/date_time.h"

namespace korvane {
namespace {

TEST(DateTimeTest, CalendarTexts) {
  struct Case {
    int64_t seconds;
    std::string text;
  };
  // In the Gregorian calendar 2000 is a leap year and 2100 is not, so 4107542399 is the last
  // second of February 2100.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "+10000-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_utc_seconds(c.seconds), c.text) << c.seconds;
  // Every count of seconds gives a text.
  EXPECT_FALSE(format_utc_seconds(std::numeric_limits<int64_t>::min()).empty());
  EXPECT_FALSE(format_utc_seconds(std::numeric_limits<int64_t>::max()).empty());
}

TEST(DateTimeTest, SecondsRoundTowardsMinusInfinity) {
  using namespace std::chrono;
  // Rounding towards zero would leave a negative rest, which the unsigned nanoseconds cannot hold.
  const auto before_epoch = DateTime::from_sys_time(sys_time<nanoseconds>(nanoseconds(-1)));
  EXPECT_EQ(before_epoch.timestamp(), -1);
  EXPECT_EQ(before_epoch.nanos(), 999'999'999u);
  // 2,500,000,000 ns carry two seconds into the 5 and leave 500,000,000.
  EXPECT_EQ(DateTime::from_timestamp(5, 2'500'000'000u), DateTime::from_timestamp(7, 500'000'000u));
  EXPECT_EQ(DateTime::from_timestamp(5, 1).truncated_to_seconds(), DateTime::from_timestamp(5));
}

}  // namespace
}  // namespace korvane
