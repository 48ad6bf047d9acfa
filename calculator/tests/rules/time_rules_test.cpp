/*
 * Checks the four rule functions for zones and Unix time by handing them ready-made fields and
 * comparing the outcome text. That text gives the stored UTC instant beside the zone, so a rule
 * that moves the instant and one that only swaps the zone give different rows. Where the displayed
 * time matters, a test calls the rule again and reads to_text(), which applies the offset. Fields
 * that a rule cannot use come back as error texts in the same tables.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {

using namespace std::chrono;

class TimeRules : public ::testing::Test, protected testing::RuleFixture {
 protected:
  static constexpr uint32_t kHour = 3600;
  // Offsets count minutes, unlike the seconds of kHour: 60 is one hour ahead of UTC.
  const TimeOffset plus_one{"CET", 60};
};

// The stored time becomes the old one plus the old offset minus the new one, so the day can
// change: 23:00 at UTC reread at -300 is 04:00 on the 6th, and 01:00 reread at +345 is 19:15 on
// the 4th. A lower-case zone name comes out in capitals.
TEST_F(TimeRules, AZoneAfterATimeKeepsTheWallClock) {
  // 12:00 typed at +60 is stored as 11:00 UTC; read in EST it is 17:00 UTC.
  check({
      {time_with_timezone, {{"time", time(11 * kHour, plus_one)}, {"timezone", zone("EST", -300)}},
       "TIME 2024-03-05 17:00:00 EST -300"},
      {time_with_timezone, {{"time", time(23 * kHour)}, {"timezone", zone("est", -300)}},
       "TIME 2024-03-06 04:00:00 EST -300"},
      {time_with_timezone, {{"time", time(1 * kHour)}, {"timezone", zone("NPT", 345)}},
       "TIME 2024-03-04 19:15:00 NPT 345"},
      {time_with_timezone, {{"time", time(0)}}, "error: Timezone or time informations not found"},
      {time_with_timezone, {{"time", number(3)}, {"timezone", zone("EST", -300)}},
       "error: Timezone or time informations not found"},
  });
  // The table proves only the stored 17:00 UTC; less 300 minutes it must display as the 12:00 that
  // was typed.
  const auto shown = call(time_with_timezone, {{"time", time(11 * kHour, plus_one)}, {"timezone", zone("EST", -300)}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->to_text(), "12:00:00 EST");
}

TEST_F(TimeRules, ConversionKeepsTheInstantOrTheCalendarDate) {
  const TokenValue date_time = TokenValue::DateTime{CalendarDateTime{2024y / March / 5, 11 * kHour, 7}, plus_one};
  check({
      {convert_timezone, {{"time", time(11 * kHour, plus_one)}, {"timezone", zone("EST", -300)}},
       "TIME 2024-03-05 11:00:00 EST -300"},
      {convert_timezone, {{"time", date(2024y / March / 5, plus_one)}, {"timezone", zone("pst", -480)}},
       "DATE 2024-03-05 PST -480"},
      {convert_timezone, {{"time", date_time}, {"timezone", zone("JST", 540)}}, "DATE_TIME 2024-03-05 11:00:00 JST 540"},
      {convert_timezone, {{"time", variable(time(kHour), item_type::kTime, "TIME")}, {"timezone", zone("UTC", 0)}},
       "TIME 2024-03-05 01:00:00 UTC 0"},
      {convert_timezone, {{"time", number(1)}, {"timezone", zone("EST", -300)}},
       "error: Timezone or time informations not found"},
      {convert_timezone, {{"time", time(0)}, {"timezone", text("EST")}},
       "error: Timezone or time informations not found"},
      {convert_timezone, {{"timezone", zone("EST", -300)}}, "error: Timezone or time informations not found"},
  });
  // Here the instant stays at 11:00 UTC, so the displayed time moves to 06:00, where
  // time_with_timezone kept 12:00.
  const auto shown = call(convert_timezone, {{"time", time(11 * kHour, plus_one)}, {"timezone", zone("EST", -300)}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->to_text(), "06:00:00 EST");
}

// Zones do not enter the count: 2 January gives 86400 even at +60. A bare time counts from the
// fixed clock's day, so 10:00:05 adds 36005 to 1709596800. A text in the field gives 0, while a
// missing field is an error.
TEST_F(TimeRules, SecondsSince1970) {
  const TokenValue date_time = TokenValue::DateTime{CalendarDateTime{1970y / January / 1, 90, 999}, plus_one};
  check({
      {to_unixtime, {{"data", date(1970y / January / 1)}}, "NUMBER 0 Raw"},
      {to_unixtime, {{"data", date(1970y / January / 2, plus_one)}}, "NUMBER 86400 Raw"},
      {to_unixtime, {{"data", date(1969y / December / 31)}}, "NUMBER -86400 Raw"},
      {to_unixtime, {{"data", time(10 * kHour + 5, plus_one)}}, "NUMBER 1709632805 Raw"},
      {to_unixtime, {{"data", date_time}}, "NUMBER 90 Raw"},
      {to_unixtime, {{"data", text("now")}}, "NUMBER 0 Raw"},
      {to_unixtime, {{"type", text("unix")}}, "error: Date with time/date/time information not found"},
  });
}

// The count is stored as a UTC instant and the zone is attached without shifting it. The fraction
// of 86400.9 is dropped, and -1 falls on the last second of the day before.
TEST_F(TimeRules, DateTimeOfSecondsSince1970) {
  // Calls without a timezone field take the engine's zone; the EST row shows that the field goes
  // first. gtest builds a new fixture for each test, so this change stays here.
  engine.timezone = "CET";
  engine.timezone_offset = 60;
  check({
      {from_unixtime, {{"number", number(0)}}, "DATE_TIME 1970-01-01 00:00:00 CET 60"},
      {from_unixtime, {{"number", number(-1)}}, "DATE_TIME 1969-12-31 23:59:59 CET 60"},
      {from_unixtime, {{"number", number(86400.9)}, {"timezone", zone("est", -300)}},
       "DATE_TIME 1970-01-02 00:00:00 EST -300"},
      {from_unixtime, {{"number", number(1709632805)}}, "DATE_TIME 2024-03-05 10:00:05 CET 60"},
      // Past the calendar's years.
      {from_unixtime, {{"number", number(1e18)}}, "error: Date with time/date/time information not found"},
      {from_unixtime, {{"number", number(-1e300)}}, "error: Date with time/date/time information not found"},
      {from_unixtime, {{"number", percent(3)}}, "error: Date with time/date/time information not found"},
      {from_unixtime, {{"timezone", zone("EST", -300)}}, "error: Date with time/date/time information not found"},
  });
}

}  // namespace
}  // namespace tallivore
