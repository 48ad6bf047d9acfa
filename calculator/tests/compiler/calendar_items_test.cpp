/*
 * Tests how times, dates and dates with times react to operators, print and compare. Each item
 * holds a UTC instant or a date together with a `TimeOffset` in minutes, and the offset is applied
 * when a time is shown. `apply_binary` returns a new item, or null where the operation has no
 * meaning or the result leaves the calendar. Times and dates with times move by exact seconds,
 * while plain dates move in years, months and days.
 */
#include "calculator/compiler/calendar_items.h"

#include <gtest/gtest.h>

#include "calculator/compiler/duration_item.h"
#include "calculator/compiler/number_items.h"
#include "calculator/tests/compiler/item_fixture.h"

namespace tallivore {
namespace {

using Op = Operation;
using std::chrono::year;

CalendarDateTime clock_at(int y, unsigned m, unsigned d, uint32_t h, uint32_t min, uint32_t s = 0) {
  return CalendarDateTime{year{y} / m / d, h * 3600 + min * 60 + s, 0};
}

class CalendarItems : public ::testing::Test, public testing::ItemFixture {
 protected:
  const TimeOffset utc{"UTC", 0};
  // The date is fixed, since a time shows only its clock reading; it matters where a sum passes
  // midnight.
  ItemRef time(uint32_t h, uint32_t m) { return std::make_shared<TimeItem>(clock_at(2024, 6, 15, h, m), utc); }
  ItemRef hours(int64_t h) { return std::make_shared<DurationItem>(SignedDuration{h * 3600, 0}); }
  ItemRef days(int64_t d) { return std::make_shared<DurationItem>(SignedDuration{d * 86400, 0}); }
  ItemRef date(int y, unsigned m, unsigned d) { return std::make_shared<DateItem>(year{y} / m / d, utc); }

  // Turns a null item into "nothing", so that the tables can expect a refused operation like any
  // other text.
  std::string shown(const ItemRef& item) { return item ? item->to_display_text(engine, session) : "nothing"; }
};

TEST_F(CalendarItems, TimesMoveByDurationsAndClockReadings) {
  struct Case {
    ItemRef left;
    ItemRef right;
    Op op;
    const char* expected;
  };
  // A negative duration moves the time back whatever the operator: minus, plus and times -1 hour
  // all give 09:00, while times +1 hour gives nothing. A clock reading on the right counts as the
  // time since midnight, so 10:00 - 02:30 is 07:30.
  const Case cases[] = {
      {time(23, 0), hours(2), Op::Add, "01:00:00 UTC"},
      {time(10, 0), hours(25), Op::Add, "11:00:00 UTC"},
      {time(10, 0), hours(-1), Op::Subtract, "09:00:00 UTC"},
      {time(10, 0), hours(-1), Op::Add, "09:00:00 UTC"},
      {time(10, 0), hours(-1), Op::Multiply, "09:00:00 UTC"},
      {time(10, 0), time(2, 30), Op::Add, "12:30:00 UTC"},
      {time(10, 0), time(2, 30), Op::Subtract, "07:30:00 UTC"},
      {time(10, 0), hours(1), Op::Multiply, "nothing"},
      {time(10, 0), std::make_shared<NumberItem>(1), Op::Add, "nothing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(c.left->apply_binary(engine, true, *c.right, c.op)), c.expected) << c.right->fmt_debug();
  // With `true` in place of `false` this would be an ordinary sum of two times, as in the table
  // above.
  EXPECT_EQ(time(10, 0)->apply_binary(engine, false, *time(1, 0), Op::Add), nullptr);
}

TEST_F(CalendarItems, TimeWrapsIntoTheNextDayAndShowsInItsZone) {
  auto wrapped = time(23, 0)->apply_binary(engine, true, *hours(2), Op::Add);
  const auto* t = item_cast<TimeItem>(*wrapped);
  ASSERT_NE(t, nullptr);
  // The shown text hides the day, so the move from 15 to 16 June can only be seen in the instant.
  EXPECT_EQ(t->instant().date, year{2024} / 6 / 16);
  // 23:30 in UTC plus 60 minutes of offset shows as 00:30.
  TimeItem cet(clock_at(2024, 6, 15, 23, 30), TimeOffset{"CET", 60});
  EXPECT_EQ(cet.to_display_text(engine, session), "00:30:00 CET");
}

TEST_F(CalendarItems, DatesMoveInCalendarSteps) {
  struct Case {
    ItemRef left;
    ItemRef right;
    Op op;
    CalendarDate expected;
  };
  // Days are split into years of 365, months of 30 and a rest. 400 = 365 + 30 + 5 takes 10 January
  // 2023 to 10 January 2024, then 10 February, then 15 February. A day the target month lacks
  // becomes its last one: 29 February 2024 plus a year is 28 February 2025.
  const Case cases[] = {
      {date(2023, 1, 10), days(400), Op::Add, year{2024} / 2 / 15},  // a year, a month and 5 days
      {date(2023, 1, 10), days(30), Op::Add, year{2023} / 2 / 10},
      {date(2023, 10, 31), days(61), Op::Add, year{2024} / 1 / 1},
      {date(2024, 2, 15), days(400), Op::Subtract, year{2023} / 1 / 10},
      {date(2023, 1, 10), days(-1), Op::Add, year{2023} / 1 / 9},
      {date(2024, 2, 29), days(365), Op::Add, year{2025} / 2 / 28},
      {date(2023, 1, 31), days(30), Op::Add, year{2023} / 2 / 28},
  };
  for (const Case& c : cases) {
    auto result = c.left->apply_binary(engine, true, *c.right, c.op);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(item_cast<DateItem>(*result)->date(), c.expected) << c.left->fmt_debug();
  }
  EXPECT_EQ(date(2023, 1, 1)->apply_binary(engine, true, *days(1), Op::Multiply), nullptr);
  EXPECT_EQ(date(2023, 1, 1)->apply_binary(engine, true, *std::make_shared<NumberItem>(1), Op::Add), nullptr);
  // Hundreds of thousands of years leave the calendar: nothing, not a crash.
  EXPECT_EQ(date(2023, 1, 1)->apply_binary(engine, true, *days(400'000'000), Op::Add), nullptr);
}

TEST_F(CalendarItems, DateTimesMoveExactly) {
  DateTimeItem start(clock_at(2021, 3, 5, 23, 59, 59), utc);
  // The two steps add 0.5 s and 0.6 s to 23:59:59. Together they make 1.1 s, which carries into
  // the next day and leaves 100,000,000 ns.
  auto later = start.apply_binary(engine, true, DurationItem(SignedDuration{0, 500'000'000}), Op::Add);
  ASSERT_NE(later, nullptr);
  auto end = later->apply_binary(engine, true, DurationItem(SignedDuration{0, 600'000'000}), Op::Add);
  EXPECT_EQ(item_cast<DateTimeItem>(*end)->instant(), (CalendarDateTime{year{2021} / 3 / 6, 0, 100'000'000}));
  auto back = start.apply_binary(engine, true, *days(1), Op::Subtract);
  EXPECT_EQ(item_cast<DateTimeItem>(*back)->instant(), clock_at(2021, 3, 4, 23, 59, 59));
  // A duration of INT64_MAX seconds must give null instead of overflowing.
  EXPECT_EQ(start.apply_binary(engine, true, DurationItem(SignedDuration{INT64_MAX, 0}), Op::Add), nullptr);
  EXPECT_EQ(start.apply_binary(engine, true, *days(1), Op::Divide), nullptr);
}

TEST_F(CalendarItems, DatesPrintThroughTheLanguageTemplates) {
  // The fixed clock stands in 2024.
  EXPECT_EQ(shown(date(2024, 3, 5)), "5 March");
  // A year other than the current one is printed, and the month is then shortened.
  EXPECT_EQ(shown(date(2021, 3, 5)), "5 Mar 2021");
  DateTimeItem then(clock_at(2021, 3, 5, 14, 30, 5), utc);
  EXPECT_EQ(shown(std::make_shared<DateTimeItem>(then)), "5 Mar 2021 14:30:05 UTC");
  // The year is judged after the offset: 23:30 UTC on 31 December 2023 is already 1 January 2024
  // in CET, the clock's year, so no year is printed.
  DateTimeItem shifted_into_year(clock_at(2023, 12, 31, 23, 30), TimeOffset{"CET", 60});
  EXPECT_EQ(shifted_into_year.to_display_text(engine, session), "1 January 00:30:00 CET");

  // The session keeps the language, so the order of the checks from here on matters.
  session.choose_language("tr");
  EXPECT_EQ(then.to_display_text(engine, session), "5 Mart 2021 14:30");
  // "tr" has no date-only template: the fixed form.
  EXPECT_EQ(shown(std::make_shared<DateItem>(year{2021} / 3 / 5, TimeOffset{"X", 180})), "2021-03-05+03:00");
  session.choose_language("de");  // no templates at all: those of "en"
  EXPECT_EQ(shown(date(2021, 3, 5)), "5 Mar 2021");
}

TEST_F(CalendarItems, EqualityAndNumbers) {
  const auto at = clock_at(2024, 1, 1, 8, 0);
  TimeItem t(CalendarDateTime{at.date, at.seconds, 250}, utc);
  // Only the nanosecond part is the number of a time; the eight hours do not count.
  EXPECT_DOUBLE_EQ(t.raw_number(), 250);
  // Offsets play no part in equality, but the kind of value does: the same day as a plain date is
  // not equal to a time.
  EXPECT_TRUE(TimeItem(at, utc).equals_value(RawValue(InstantInZone{at, TimeOffset{"CET", 60}})));
  EXPECT_FALSE(TimeItem(at, utc).equals_value(RawValue(DateInZone{at.date, utc})));
  EXPECT_TRUE(DateItem(at.date, utc).equals_value(RawValue(DateInZone{at.date, TimeOffset{"CET", 60}})));
  EXPECT_DOUBLE_EQ(DateItem(at.date, utc).raw_number(), 0);
  // The sign change that negates a number leaves a date as it is.
  EXPECT_EQ(shown(DateItem(at.date, utc).apply_unary(true)), shown(std::make_shared<DateItem>(at.date, utc)));
}

}  // namespace
}  // namespace tallivore
