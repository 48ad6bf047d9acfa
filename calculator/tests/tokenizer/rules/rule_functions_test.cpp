// The rule functions on fields filled by hand: each rule's arithmetic, its
// error texts, and the edges of its conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "calculator/compiler/number_items.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"
#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"
#include "calculator/tokenizer/rule_tokenizer/rules/duration_rules.h"
#include "calculator/tokenizer/rule_tokenizer/rules/money_rule.h"
#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

namespace tallivore {
namespace {

using namespace std::chrono;
using V = TokenValue;

// Wraps a bare value as an active token. The position 0 to 1 and the blank text are fillers,
// because the results expected below depend on the value alone.
TokenInfoRef token(TokenValue value) {
  return std::make_shared<TokenInfo>(TokenInfo{0, 1, std::move(value), "", TokenStatus::Active});
}

// Hours and minutes are folded into seconds of the day, so 11:00 is held as 39600. Nothing is
// range-checked here, so callers must pass a real time of day.
CalendarDateTime at(int y, unsigned m, unsigned d, uint32_t h, uint32_t min) {
  return CalendarDateTime{year{y} / m / d, h * 3600 + min * 60, 0};
}

// GoogleTest builds a new fixture object for each test, so a test may change rates on its engine
// without affecting the others.
class RuleFunctions : public ::testing::Test {
 protected:
  // The session gets its text and language before any LineTokenizer is built on it. The currency
  // references double as keys of the rate table: 1.0 usd stands against 0.92 eur, which is where
  // the 92 eur for 100 usd further down comes from.
  RuleFunctions() : engine(testing::tokenizer_engine()) {
    session.load_text("");
    session.choose_language("en");
    usd = engine.find_currency("usd");
    eur = engine.find_currency("eur");
    engine.currency_rate[usd] = 1.0;
    engine.currency_rate[eur] = 0.92;
  }

  using Rule = std::expected<TokenValue, std::string> (*)(const CalcEngine&, const LineTokenizer&, const RuleFields&);

  // "TAG text" of the rule's value, or "error: " and its text.
  std::string apply(Rule rule, std::map<std::string, TokenValue> values) {
    // The rule is called directly on fields stored by name. No pattern matching runs first, so a
    // test can leave a field out or give it a type that a matched line might not produce.
    RuleFields fields;
    // The map came in by value, so its values can be moved into tokens while the caller's table
    // keeps its own copy.
    for (auto& [name, value] : values) fields.tokens[name] = token(std::move(value));
    LineTokenizer tokenizer(engine, session);
    const auto result = rule(engine, tokenizer, fields);
    return result ? testing::tagged(*result) : "error: " + result.error();
  }

  // These helpers keep the tables short. The number helper always makes a Decimal, so a case that
  // needs another notation builds its V::Number itself.
  V number(double v) { return V::Number{v, NumberKind::Decimal}; }
  V percent(double v) { return V::Percent{v}; }
  V text(std::string t) { return V::Text{std::move(t)}; }
  V money(double v, const CurrencyRef& c) { return V::Money{v, c}; }
  V seconds(int64_t s, uint32_t nanos = 0) { return V::Duration{SignedDuration{s, nanos}}; }

  CalcEngine engine;
  CalcSession session;
  CurrencyRef usd, eur;
};

// With 20% and 50, "of" gives 10, "on" gives 50 + 10 = 60 and "off" gives 50 - 10 = 40. A result
// keeps the currency of its money operand. A missing field and a field of the wrong type have
// different error texts, so both are listed.
TEST_F(RuleFunctions, PercentsOfNumbersAndMoney) {
  struct Case {
    Rule rule;
    std::map<std::string, TokenValue> fields;
    const char* expected;
  };
  // A part of 5 usd in a total of 20 eur is 25%: the amounts are divided as they stand, since
  // converting first would give 23%. Dividing by nothing is not an error: a total of 0 gives 0%,
  // and a percent of 0 gives a total of 0 in the part's currency. The normal case is 40 * 100 / 20
  // = 200.
  const Case cases[] = {
      {percent_calculator, {{"percent", percent(20)}, {"number", number(200)}}, "NUMBER 40"},
      {percent_calculator, {{"percent", percent(20)}}, "error: Percent not valid"},
      {percent_calculator, {{"percent", number(20)}, {"number", number(200)}}, "error: Percent information not valid"},
      {percent_calculator, {{"percent", percent(20)}, {"number", percent(200)}}, "error: Number information not valid"},
      {number_of, {{"p", percent(20)}, {"number", money(50, usd)}}, "MONEY 10 USD"},
      {number_on, {{"p", percent(20)}, {"number", number(50)}}, "NUMBER 60"},
      {number_off, {{"p", percent(20)}, {"number", number(50)}}, "NUMBER 40"},
      {number_of, {{"p", percent(20)}}, "error: Number type not valid"},
      {number_of, {{"p", percent(20)}, {"number", V::Number{255, NumberKind::Hexadecimal}}}, "NUMBER 51"},
      {find_numbers_percent, {{"part", number(5)}, {"total", number(0)}}, "PERCENT 0%"},
      {find_numbers_percent, {{"part", money(5, usd)}, {"total", money(20, eur)}}, "PERCENT 25%"},
      {find_numbers_percent, {{"part", text("x")}, {"total", number(2)}}, "error: Part number information not valid"},
      {find_total_from_percent, {{"number_part", number(40)}, {"percent_part", percent(20)}}, "NUMBER 200"},
      {find_total_from_percent, {{"number_part", money(40, eur)}, {"percent_part", percent(0)}}, "MONEY 0 EUR"},
      {find_total_from_percent, {{"number_part", number(40)}}, "error: Find percent not valid"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.rule, c.fields), c.expected);
  // The tagged text shows the value but not the notation, so the kind is read from the result
  // itself. 20% of a hexadecimal 255 is 51 and comes back as Decimal.
  RuleFields hex;
  hex.tokens["p"] = token(percent(20));
  hex.tokens["number"] = token(V::Number{255, NumberKind::Hexadecimal});
  const auto result = number_of(engine, LineTokenizer(engine, session), hex);
  EXPECT_EQ(result->get<V::Number>()->kind, NumberKind::Decimal);
}

// Halves round away from zero when the notation changes: 255.5 becomes 256 and -2.5 becomes -3.
// Notation names match by exact case, so "hex" works and "Hex" fails. The cleanup rule hands back
// its money or percent unchanged and does no arithmetic with the "month" or "day" beside it.
TEST_F(RuleFunctions, NotationsUnitsAndCleanup) {
  struct Case {
    Rule rule;
    std::map<std::string, TokenValue> fields;
    const char* expected;
  };
  const Case cases[] = {
      {number_type_convert, {{"number", number(255.5)}, {"type", text("hex")}}, "NUMBER 256"},
      {number_type_convert, {{"number", number(255.5)}, {"type", text("Hex")}}, "error: Target number type not valid"},
      {number_type_convert, {{"number", number(-2.5)}, {"type", text("binary")}}, "NUMBER -3"},
      {number_type_convert, {{"type", text("hex")}}, "error: Number type not valid"},
      {division_cleanup, {{"data", money(30, usd)}, {"text", text("month")}}, "MONEY 30 USD"},
      {division_cleanup, {{"data", percent(5)}, {"text", text("day")}}, "PERCENT 5%"},
      {division_cleanup, {{"data", text("x")}, {"text", text("day")}}, "error: Data type not valid"},
      {dynamic_type_convert, {{"source", number(1)}, {"type", text("cm")}}, "error: Dynamic type not valid"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.rule, c.fields), c.expected);
  // "NUMBER 256" would look the same for a decimal result, so the kind needs a check of its own.
  RuleFields hex;
  hex.tokens["number"] = token(number(255.5));
  hex.tokens["type"] = token(text("hex"));
  EXPECT_EQ(number_type_convert(engine, LineTokenizer(engine, session), hex)->get<V::Number>()->kind,
            NumberKind::Hexadecimal);
}

TEST_F(RuleFunctions, ZonesAndUnixTime) {
  // Offsets are minutes east of UTC: 60 is one hour ahead, and -300 below is five hours behind.
  const TimeOffset cet{"CET", 60};
  // 12:00 typed in CET is stored as 11:00 UTC.
  const V typed = V::Time{at(2024, 3, 5, 11, 0), cet};
  const V est = V::Timezone{"est", -300};
  // The two rules differ in what they hold fixed. Attaching a zone keeps the clock reading, so
  // 12:00 CET becomes 12:00 EST. Converting keeps the instant, so the stored 11:00 UTC minus five
  // hours reads 06:00 EST.
  EXPECT_EQ(apply(time_with_timezone, {{"time", typed}, {"timezone", est}}), "TIME 12:00:00 EST");
  EXPECT_EQ(apply(convert_timezone, {{"time", typed}, {"timezone", est}}), "TIME 06:00:00 EST");
  // A date has no time of day to shift, so converting it changes the zone and leaves the calendar
  // day alone.
  EXPECT_EQ(apply(convert_timezone, {{"time", V::Date{year{2024} / 3 / 5, cet}}, {"timezone", est}}),
            "DATE 05/03/2024 EST");
  EXPECT_EQ(apply(convert_timezone, {{"time", number(1)}, {"timezone", est}}),
            "error: Timezone or time informations not found");
  EXPECT_EQ(apply(time_with_timezone, {{"time", typed}}), "error: Timezone or time informations not found");

  // A date counts from midnight of its day without applying its zone: 1 January 1970 in CET gives
  // 0, not -3600. A time is already stored in UTC, so 01:00 gives 3600 with no second correction.
  // A value that is neither gives 0 instead of an error.
  EXPECT_EQ(apply(to_unixtime, {{"data", V::Date{year{1970} / 1 / 1, cet}}}), "NUMBER 0");
  EXPECT_EQ(apply(to_unixtime, {{"data", V::Date{year{1970} / 1 / 2, cet}}}), "NUMBER 86400");
  EXPECT_EQ(apply(to_unixtime, {{"data", V::Time{at(1970, 1, 1, 1, 0), cet}}}), "NUMBER 3600");
  EXPECT_EQ(apply(to_unixtime, {{"data", text("x")}}), "NUMBER 0");
  // Negative seconds reach back before 1970. With no timezone field the engine's own zone is used,
  // which is UTC here. With EST, second 0 falls at 19:00 on the previous day.
  EXPECT_EQ(apply(from_unixtime, {{"number", number(-1)}}), "DATE_TIME 31/12/1969 23:59:59 UTC");
  EXPECT_EQ(apply(from_unixtime, {{"number", number(0)}, {"timezone", est}}), "DATE_TIME 31/12/1969 19:00:00 EST");
  // A number too large for any date must come back as an error, because converting such a double
  // to an integer has no defined result in C++.
  EXPECT_EQ(apply(from_unixtime, {{"number", number(1e300)}}), "error: Date with time/date/time information not found");
  RuleFields raw;
  raw.tokens["data"] = token(V::Date{year{1970} / 1 / 2, cet});
  EXPECT_EQ(to_unixtime(engine, LineTokenizer(engine, session), raw)->get<V::Number>()->kind, NumberKind::Raw);
}

TEST_F(RuleFunctions, DatesFromPartsAndAtTimes) {
  const TimeOffset utc{"UTC", 0};
  // Without a year field the year comes from the engine's fixed clock, 2024. The month may be a
  // Month value or a plain number.
  EXPECT_EQ(apply(small_date, {{"day", number(5)}, {"month", V::Month{3}}}), "DATE 05/03/2024 UTC");
  // A two-digit year is taken literally: 24 is the year 24, not 2024.
  EXPECT_EQ(apply(small_date, {{"day", number(5)}, {"month", number(3)}, {"year", number(24)}}), "DATE 05/03/0024 UTC");
  // A day the month does not have is refused and does not roll over into March. 29 February passes
  // because 2024 is a leap year.
  EXPECT_EQ(apply(small_date, {{"day", number(31)}, {"month", number(2)}, {"year", number(2024)}}),
            "error: Date is not valid");
  EXPECT_EQ(apply(small_date, {{"day", number(29)}, {"month", number(2)}, {"year", number(2024)}}),
            "DATE 29/02/2024 UTC");
  EXPECT_EQ(apply(small_date, {{"day", number(1)}, {"month", number(13)}}), "error: Date is not valid");
  // The year has to be range-checked as a double before it is narrowed, so 1e12 ends in the same
  // error as an impossible day.
  EXPECT_EQ(apply(small_date, {{"day", number(1)}, {"month", number(1)}, {"year", number(1e12)}}),
            "error: Date is not valid");
  EXPECT_EQ(apply(small_date, {{"day", text("x")}, {"month", number(1)}}), "error: Number information not valid");
  EXPECT_EQ(apply(small_date, {{"day", number(1)}}), "error: Date type not valid");

  const V date = V::Date{year{2024} / 3 / 5, TimeOffset{"EET", 180}};
  // Only the time of day is taken from the time field; its own date, 1 January, is dropped. 23:30
  // UTC on 5 March plus 180 minutes is 02:30 on 6 March, so the shown day moves on.
  EXPECT_EQ(apply(at_date, {{"source", date}, {"time", V::Time{at(2024, 1, 1, 23, 30), utc}}}),
            "DATE_TIME 06/03/2024 02:30:00 EET");
  // A plain number is an hour in the engine's zone, so 15 means 15:00 UTC and shows as 18:00 in
  // the date's zone. 25 is not an hour of the day and fails.
  EXPECT_EQ(apply(at_date, {{"source", date}, {"time", number(15)}}), "DATE_TIME 05/03/2024 18:00:00 EET");
  EXPECT_EQ(apply(at_date, {{"source", date}, {"time", number(25)}}), "error: Date information not valid");
  EXPECT_EQ(apply(at_date, {{"source", number(1)}, {"time", number(1)}}), "error: Date information not valid");
}

// A year is 365 days and a leftover month is 30, so 14 months are 365 + 2 * 30 = 425 days, not 14
// * 30 = 420. The sign applies to the whole span. Fractions of a count are cut, so 2.9 hours are
// 7200 seconds. Unit words must match in full and by case, which rules out "Days" and "today".
TEST_F(RuleFunctions, Durations) {
  struct Case {
    Rule rule;
    std::map<std::string, TokenValue> fields;
    const char* expected;
  };
  // In the combine cases two halves of a second carry into a full one, giving 3 seconds. In the
  // as_duration cases 5400 seconds as hours keep one whole hour, and the sign is lost for -5400. A
  // time counts from midnight: 10:30 is 37800 seconds, and zero whole days. A plain number is
  // refused as source unless a "duration" field is present too.
  const Case cases[] = {
      {duration_parse, {{"duration", number(3)}, {"type", text("days")}}, "DURATION P3D"},
      {duration_parse, {{"duration", number(2)}, {"type", text("weeks")}}, "DURATION P14D"},
      {duration_parse, {{"duration", number(1)}, {"type", text("year")}}, "DURATION P365D"},
      {duration_parse, {{"duration", number(14)}, {"type", text("months")}}, "DURATION P425D"},
      {duration_parse, {{"duration", number(-14)}, {"type", text("months")}}, "DURATION -P425D"},
      {duration_parse, {{"duration", number(2.9)}, {"type", text("hours")}}, "DURATION PT7200S"},
      {duration_parse, {{"duration", number(3)}, {"type", text("Days")}}, "error: Duration type not valid"},
      {duration_parse, {{"duration", number(1)}, {"type", text("today")}}, "error: Duration type not valid"},
      {duration_parse, {{"duration", number(1e300)}, {"type", text("years")}}, "error: Duration information not valid"},
      // The limit itself (an even float: the odd limit has no float of its own).
      {duration_parse, {{"duration", number(9'223'372'036'854'774.0)}, {"type", text("seconds")}},
       "DURATION P106751991167DT25974S"},
      {duration_parse, {{"duration", text("x")}, {"type", text("days")}}, "error: Duration information not valid"},
      {combine_durations, {{"1", seconds(1, 500'000'000)}, {"2", seconds(1, 500'000'000)}}, "DURATION PT3S"},
      {combine_durations, {{"1", seconds(60)}, {"2", seconds(1)}, {"3", seconds(-2)}}, "DURATION PT59S"},
      {combine_durations, {{"1", seconds(60)}, {"2", number(1)}}, "error: Duration information not valid"},
      {combine_durations, {{"1", seconds(60)}}, "error: Date type not valid"},
      {as_duration, {{"source", seconds(5400)}, {"type", text("hours")}}, "DURATION PT3600S"},
      {as_duration, {{"source", seconds(-5400)}, {"type", text("minutes")}}, "DURATION PT5400S"},
      {as_duration, {{"source", seconds(5400)}, {"type", text("months")}}, "error: Duration type not valid"},
      {as_duration, {{"source", V::Time{at(2024, 3, 5, 10, 30), TimeOffset{"UTC", 0}}}, {"type", text("minutes")}},
       "DURATION PT37800S"},
      {as_duration, {{"source", V::Time{at(2024, 3, 5, 10, 30), TimeOffset{"UTC", 0}}}, {"type", text("days")}},
       "DURATION PT0S"},
      {as_duration, {{"source", number(3)}, {"type", text("days")}}, "error: Duration information not valid"},
      {as_duration, {{"source", number(3)}, {"type", text("days")}, {"duration", number(3)}}, "DURATION P3D"},
      {as_duration, {{"source", seconds(60)}, {"type", text("fortnight")}}, "error: Duration type not valid"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.rule, c.fields), c.expected);
}

// The span is the absolute difference, so swapping source and target changes nothing. That is also
// why 23:00 to 01:00 gives 22 hours, 79200 seconds, and not the two hours across midnight. Dates
// give whole days: February 2024 has 29.
TEST_F(RuleFunctions, SpansBetweenTimesAndDates) {
  const TimeOffset utc{"UTC", 0};
  const auto time = [&](uint32_t h, uint32_t m) { return V::Time{at(2024, 3, 5, h, m), utc}; };
  EXPECT_EQ(apply(to_duration, {{"source", time(10, 0)}, {"target", time(12, 30)}}), "DURATION PT9000S");
  EXPECT_EQ(apply(to_duration, {{"source", time(12, 30)}, {"target", time(10, 0)}}), "DURATION PT9000S");
  EXPECT_EQ(apply(to_duration, {{"source", time(23, 0)}, {"target", time(1, 0)}}), "DURATION PT79200S");
  EXPECT_EQ(apply(to_duration,
                  {{"source", V::Date{year{2024} / 3 / 1, utc}}, {"target", V::Date{year{2024} / 2 / 1, utc}}}),
            "DURATION P29D");
  // A target of another type and an absent target are reported with different texts.
  EXPECT_EQ(apply(to_duration, {{"source", time(1, 0)}, {"target", number(1)}}), "error: Time information not valid");
  EXPECT_EQ(apply(to_duration, {{"source", time(1, 0)}}), "error: Time diff not valid");
}

TEST_F(RuleFunctions, MoneyConversion) {
  // The target currency can be named by code, by a word such as "euro", or by a money value, whose
  // amount is then ignored.
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", text("eur")}}), "MONEY 92 EUR");
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", text("euro")}}), "MONEY 92 EUR");
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", money(1, eur)}}), "MONEY 92 EUR");
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", text("apples")}}),
            "error: Currency information not valid");
  EXPECT_EQ(apply(convert_money, {{"money", number(100)}, {"currency", text("eur")}}),
            "error: Money information not valid");
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}}), "error: Money type not valid");
  // From here on the rates are altered, so these checks have to follow the normal conversions. A
  // source rate of 0 yields 0 eur, not an error or an infinity.
  engine.currency_rate[usd] = 0;
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", text("eur")}}), "MONEY 0 EUR");
  // A target with no rate is an error even while the source rate is still 0, so the missing rate
  // takes precedence over the zero result.
  engine.currency_rate.erase(eur);
  EXPECT_EQ(apply(convert_money, {{"money", money(100, usd)}, {"currency", text("eur")}}),
            "error: Currency information not valid");
}

}  // namespace
}  // namespace tallivore
