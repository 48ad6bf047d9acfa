#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"

#include <chrono>

#include "calculator/tokenizer/tools/clock_now.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

using namespace std::chrono;

constexpr std::string_view kDateTypeInvalid = "Date type not valid";
constexpr std::string_view kDateInfoInvalid = "Date information not valid";

// The calendar's date of (year, month, day), or none when there is no such
// day. The range checks come first: the calendar's fields are narrower than
// the numbers read from the line.
std::optional<CalendarDate> calendar_date(int32_t y, uint32_t m, uint32_t d) {
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const CalendarDate date{year(y), month(m), day(d)};
  return date.ok() ? std::optional(date) : std::nullopt;
}

}  // namespace

// The time of day is taken as stored, in UTC, and set on the written date:
// typed at +180, 01:00 is stored as 22:00 UTC and the result shows 01:00 of
// the following day.
RuleResult at_date(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "time"})) return rule_error(kDateTypeInvalid);
  const auto date = field_date("source", fields);
  if (!date) return rule_error(kDateInfoInvalid);
  const auto time = field_time_or_hours(engine, "time", fields);
  if (!time) return rule_error(kDateInfoInvalid);
  return TokenValue::DateTime{CalendarDateTime{date->date, time->instant.seconds, 0}, date->zone};
}

// A year is taken as written (24 is the year 24); without one, the current
// UTC year.
RuleResult small_date(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"day", "month"})) return rule_error(kDateTypeInvalid);
  // The day must be a number; it is then truncated into 0 to 4294967295 as
  // an unsigned field is.
  if (!field_number("day", fields)) return rule_error("Number information not valid");
  const uint32_t day_number = *field_unsigned("day", fields);
  const auto month_number = field_unsigned("month", fields);
  if (!month_number) return rule_error("Month information not valid");
  const auto year_number = field_number("year", fields);
  const int32_t y = year_number ? saturated_int32(*year_number) : static_cast<int>(utc_now(engine).date.year());
  const auto date = calendar_date(y, *month_number, day_number);
  if (!date) return rule_error("Date is not valid");
  return TokenValue::Date{*date, current_zone(engine)};
}

}  // namespace tallivore
