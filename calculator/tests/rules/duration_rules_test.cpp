/*
 * Checks how durations are made from a count and a word, added up, cut to whole units, and
 * measured between two times or dates. Expected texts hold days after P and seconds after T, with
 * a leading minus for a negative duration. Years and months have fixed lengths of 365 and 30 days,
 * so no calendar is needed to turn them into days. A total past the limit is an error, not a
 * wrapped value.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/duration_rules.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {

using namespace std::chrono;

class DurationRules : public ::testing::Test, protected testing::RuleFixture {
 protected:
  // Files the count and the word under the two names duration_parse reads, so the table below
  // holds only what varies.
  std::string parse(double count, const std::string& word, std::string_view language = "en") {
    return run(duration_parse, {{"duration", number(count)}, {"type", text(word)}}, language);
  }
};

// Twelve months count as a year before the rest is added: 14 months is 365 + 2 * 30 = 425 days,
// and 12 months is 365, not 360. Fractions are cut before the unit applies, so 2.9 hours is 2 *
// 3600 = 7200 seconds. The largest day count leaves 25,975 seconds below the limit, too few for
// another day of 86,400; 292,471,209 years are 118 days over it.
TEST_F(DurationRules, ACountOfADurationWord) {
  const struct {
    double count;
    std::string word;
    std::string expected;
  } cases[] = {
      {3, "days", "DURATION P3D"},
      {2, "weeks", "DURATION P14D"},
      {1, "year", "DURATION P365D"},
      {14, "months", "DURATION P425D"},
      {-14, "months", "DURATION -P425D"},
      {12, "month", "DURATION P365D"},
      {1, "month", "DURATION P30D"},
      {2.9, "hours", "DURATION PT7200S"},
      {90, "minutes", "DURATION PT5400S"},
      {45, "seconds", "DURATION PT45S"},
      {0, "day", "DURATION PT0S"},
      {1, "Days", "error: Duration type not valid"},
      {1, "today", "error: Duration type not valid"},
      {1, "fortnight", "error: Duration type not valid"},
      // The limit is 9,223,372,036,854,775 seconds either way.
      {106'751'991'167, "days", "DURATION P106751991167D"},
      {-106'751'991'167, "days", "DURATION -P106751991167D"},
      {106'751'991'168, "days", "error: Duration information not valid"},
      {292'471'209, "years", "error: Duration information not valid"},
      {-1e300, "days", "error: Duration information not valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.count, c.word), c.expected) << c.count << " " << c.word;
  // The same word passes or fails by language, and the unknown language "xx" does not fall back to
  // English.
  EXPECT_EQ(parse(2, "gün", "tr"), "DURATION P2D");
  EXPECT_EQ(parse(2, "days", "tr"), "error: Duration type not valid");
  EXPECT_EQ(parse(2, "days", "xx"), "error: Duration type not valid");
  check({
      {duration_parse, {{"duration", text("3")}, {"type", text("days")}}, "error: Duration information not valid"},
      {duration_parse, {{"duration", number(3)}, {"type", number(1)}}, "error: Duration type information not valid"},
      {duration_parse, {{"type", text("days")}}, "error: Date type not valid"},
  });
}

TEST_F(DurationRules, DurationsInARowAddUp) {
  // Nanoseconds carry into seconds: 1.5 + 1.5 gives 3. A field that is not a duration fails the
  // whole sum instead of being skipped, and a single duration is not enough.
  check({
      {combine_durations, {{"1", duration(1, 500'000'000)}, {"2", duration(1, 500'000'000)}}, "DURATION PT3S"},
      {combine_durations, {{"1", duration(3600)}, {"2", duration(1800)}, {"3", duration(-60)}}, "DURATION PT5340S"},
      {combine_durations,
       {{"1", variable(duration(60), item_type::kDuration, "DURATION")}, {"2", duration(60)}},
       "DURATION PT120S"},
      {combine_durations, {{"1", duration(9'223'372'036'854'775)}, {"2", duration(1)}},
       "error: Duration information not valid"},
      {combine_durations, {{"1", duration(60)}, {"2", number(60)}}, "error: Duration information not valid"},
      {combine_durations, {{"1", duration(60)}}, "error: Date type not valid"},
  });
}

TEST_F(DurationRules, WholeUnitsOfADurationOrATime) {
  // The time is stored as 10:11:12 UTC: 36,672 seconds past midnight.
  const TokenValue ten_past = time(10 * 3600 + 11 * 60 + 12, {"CET", 60});
  // Units are counted without the sign and the remainder is dropped: -5400 seconds plus half a
  // second is -5399.5, which holds 89 whole minutes, or 5340 seconds. Months and years are refused
  // for a duration but accepted for a count, where weeks are refused. A time counts from midnight
  // on its stored UTC clock, without its +60. A variable is not unwrapped here: it takes the count
  // path and fails for want of a "duration" field.
  check({
      {as_duration, {{"source", duration(5400)}, {"type", text("hours")}}, "DURATION PT3600S"},
      {as_duration, {{"source", duration(-5400, 500'000'000)}, {"type", text("minutes")}}, "DURATION PT5340S"},
      {as_duration, {{"source", duration(1'300'000)}, {"type", text("weeks")}}, "DURATION P14D"},
      {as_duration, {{"source", duration(200'000)}, {"type", text("day")}}, "DURATION P2D"},
      {as_duration, {{"source", duration(61, 7)}, {"type", text("seconds")}}, "DURATION PT61S"},
      {as_duration, {{"source", duration(5400)}, {"type", text("months")}}, "error: Duration type not valid"},
      // A duration past the limit never gives a negative count of units.
      {as_duration, {{"source", duration(INT64_MIN)}, {"type", text("seconds")}},
       "error: Duration information not valid"},
      {as_duration, {{"source", duration(-9'223'372'036'854'775)}, {"type", text("seconds")}},
       "DURATION P106751991167DT25975S"},
      {as_duration, {{"source", duration(5400)}, {"type", text("years")}}, "error: Duration type not valid"},
      {as_duration, {{"source", duration(5400)}, {"type", text("now")}}, "error: Duration type not valid"},
      {as_duration, {{"source", ten_past}, {"type", text("seconds")}}, "DURATION PT36672S"},
      {as_duration, {{"source", ten_past}, {"type", text("minutes")}}, "DURATION PT36660S"},
      {as_duration, {{"source", ten_past}, {"type", text("hours")}}, "DURATION PT36000S"},
      {as_duration, {{"source", ten_past}, {"type", text("days")}}, "DURATION PT0S"},
      {as_duration, {{"source", ten_past}, {"type", text("today")}}, "error: Duration type not valid"},
      // A source of another kind is read as a count filed under "duration".
      {as_duration, {{"source", number(2)}, {"duration", number(2)}, {"type", text("months")}}, "DURATION P60D"},
      {as_duration, {{"source", number(2)}, {"duration", number(2)}, {"type", text("years")}}, "DURATION P730D"},
      {as_duration, {{"source", number(2)}, {"duration", number(2)}, {"type", text("weeks")}},
       "error: Duration type not valid"},
      {as_duration, {{"source", variable(duration(60), item_type::kDuration, "DURATION")}, {"type", text("days")}},
       "error: Duration information not valid"},
      {as_duration, {{"source", duration(60)}, {"type", text("Hours")}}, "error: Duration type not valid"},
      {as_duration, {{"source", duration(60)}, {"type", number(1)}}, "error: Duration type information not valid"},
      {as_duration, {{"source", duration(60)}}, "error: Date type not valid"},
  });
}

TEST_F(DurationRules, SpanBetweenTwoTimesOrTwoDates) {
  // The span has no sign, so swapping source and target gives the same 2.5 hours. Times are
  // compared with their dates: a quarter second past midnight to the next midnight is 86,400 -
  // 0.25 seconds. Dates are compared by calendar day whatever their zones, and February 2024 has
  // 29 days.
  check({
      {to_duration, {{"source", time(10 * 3600)}, {"target", time(12 * 3600 + 1800)}}, "DURATION PT9000S"},
      {to_duration, {{"source", time(12 * 3600 + 1800)}, {"target", time(10 * 3600)}}, "DURATION PT9000S"},
      // Typed times carry today's date: 23:00 to 01:00 is 22 hours.
      {to_duration, {{"source", time(23 * 3600)}, {"target", time(1 * 3600)}}, "DURATION PT79200S"},
      {to_duration,
       {{"source", TokenValue::Time{CalendarDateTime{2024y / March / 5, 0, 250'000'000}, {"UTC", 0}}},
        {"target", TokenValue::Time{CalendarDateTime{2024y / March / 6, 0, 0}, {"UTC", 0}}}},
       "DURATION PT86399.750S"},
      {to_duration, {{"source", date(2024y / March / 1)}, {"target", date(2024y / February / 1, {"EST", -300})}},
       "DURATION P29D"},
      {to_duration, {{"source", time(0)}, {"target", date(2024y / March / 1)}}, "error: Time information not valid"},
      {to_duration, {{"source", time(0)}}, "error: Time diff not valid"},
  });
}

}  // namespace
}  // namespace tallivore
