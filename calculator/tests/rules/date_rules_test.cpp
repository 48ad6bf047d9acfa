/*
 * Feeds two date rules with hand-made fields and compares each result, value or error, as a line
 * of text. small_date builds a date from day, month and an optional year; at_date joins a date to
 * a time value or a bare hour. The engine zone is an hour ahead of UTC, so mixing up the engine
 * zone, the date's zone and UTC changes the text.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {

using namespace std::chrono;

class DateRules : public ::testing::Test, protected testing::RuleFixture {
 protected:
  // The offset is in minutes. It goes into the dates small_date makes and is subtracted from a
  // bare hour given to at_date.
  DateRules() {
    engine.timezone = "CET";
    engine.timezone_offset = 60;
  }
  static TokenValue month(uint32_t m) { return TokenValue::Month{m}; }
};

// The fixed clock reads 2024-03-05 10:11:12 UTC.
TEST_F(DateRules, DayMonthAndYearMakeADateInTheEngineZone) {
  // A fraction of a day is cut, 5.9 to 5. A year that is missing or not a number falls back to the
  // clock's 2024, while 24 is taken literally. The overflow cases would look valid if narrowed
  // before the check: 257 is 256 + 1, and 67536 is 65536 + 2000.
  check({
      {small_date, {{"day", number(31)}, {"month", number(12)}, {"year", number(2024)}}, "DATE 2024-12-31 CET 60"},
      {small_date, {{"day", number(5.9)}, {"month", month(3)}}, "DATE 2024-03-05 CET 60"},
      {small_date, {{"day", number(29)}, {"month", month(2)}, {"year", number(2024)}}, "DATE 2024-02-29 CET 60"},
      {small_date, {{"day", number(1)}, {"month", month(1)}, {"year", number(24)}}, "DATE 0024-01-01 CET 60"},
      {small_date, {{"day", number(1)}, {"month", month(1)}, {"year", text("x")}}, "DATE 2024-01-01 CET 60"},
      {small_date,
       {{"day", number(2)}, {"month", TokenValue::Variable{testing::variable_holding({"m"}, AstNode::Month{7})}}},
       "DATE 2024-07-02 CET 60"},
      {small_date, {{"day", number(31)}, {"month", number(2)}}, "error: Date is not valid"},
      {small_date, {{"day", number(29)}, {"month", month(2)}, {"year", number(2023)}}, "error: Date is not valid"},
      {small_date, {{"day", number(1)}, {"month", number(13)}}, "error: Date is not valid"},
      {small_date, {{"day", number(0)}, {"month", number(1)}}, "error: Date is not valid"},
      {small_date, {{"day", number(-1)}, {"month", number(1)}}, "error: Date is not valid"},
      // Past the narrow fields of the calendar: no wrap-around into a valid day.
      {small_date, {{"day", number(257)}, {"month", number(1)}}, "error: Date is not valid"},
      {small_date, {{"day", number(1)}, {"month", number(257)}}, "error: Date is not valid"},
      {small_date, {{"day", number(1)}, {"month", number(1)}, {"year", number(67536)}}, "error: Date is not valid"},
      {small_date, {{"day", text("a")}, {"month", number(1)}}, "error: Number information not valid"},
      {small_date, {{"day", number(1)}, {"month", text("may")}}, "error: Month information not valid"},
      {small_date, {{"day", number(1)}}, "error: Date type not valid"},
  });
}

TEST_F(DateRules, ADateAtATimeOrAnHour) {
  const TimeOffset est{"EST", -300};
  // A time value gives its stored clock unchanged, so 23:30 stays 23:30 although the date is in
  // EST. A bare 0 wraps back to 23:00 UTC, yet the written date stays 1 May. The result keeps the
  // zone of the date.
  check({
      {at_date, {{"source", date(2024y / May / 1, est)}, {"time", time(23 * 3600 + 1800)}},
       "DATE_TIME 2024-05-01 23:30:00 EST -300"},
      // A bare hour is the engine zone's clock: 15 at +60 is 14:00 UTC.
      {at_date, {{"source", date(2024y / May / 1, est)}, {"time", number(15)}}, "DATE_TIME 2024-05-01 14:00:00 EST -300"},
      {at_date, {{"source", date(2024y / May / 1)}, {"time", number(0)}}, "DATE_TIME 2024-05-01 23:00:00 UTC 0"},
      {at_date, {{"source", date(2024y / May / 1)}, {"time", number(24)}}, "error: Date information not valid"},
      {at_date, {{"source", time(0)}, {"time", number(2)}}, "error: Date information not valid"},
      {at_date, {{"source", date(2024y / May / 1)}, {"time", text("noon")}}, "error: Date information not valid"},
      {at_date, {{"source", date(2024y / May / 1)}}, "error: Date type not valid"},
  });
}

// Typed at +180, 01:00 is stored as 22:00 UTC of the day before; on the
// written date that instant shows as 01:00 of the following day.
TEST_F(DateRules, AtDatePairsTheStoredClockWithTheWrittenDate) {
  const TimeOffset msk{"MSK", 180};
  const TokenValue typed = TokenValue::Time{CalendarDateTime{2024y / March / 4, 22 * 3600, 0}, msk};
  const auto made = call(at_date, {{"source", date(2024y / May / 1, msk)}, {"time", typed}});
  ASSERT_TRUE(made) << made.error();
  // The outcome text shows the stored UTC parts, while to_text adds the zone: 22:00 plus 180
  // minutes is 01:00 on 2 May.
  EXPECT_EQ(testing::outcome(made), "DATE_TIME 2024-05-01 22:00:00 MSK 180");
  EXPECT_EQ(made->to_text(), "02/05/2024 01:00:00 MSK");
}

}  // namespace
}  // namespace tallivore
