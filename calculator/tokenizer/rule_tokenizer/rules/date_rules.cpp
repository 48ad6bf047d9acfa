/*
 * Turns the captured fields of a matched phrase into a time, a date, a date-time or a raw count of
 * seconds. Each rule checks that its fields are present, reads them through typed accessors,
 * computes, and returns one token value or an error text. A zone travels beside the value as a
 * name and an offset in minutes, so attaching a zone and moving the instant are separate steps.
 * The rules keep no state; the engine supplies the default zone and the current year.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"

#include <chrono>

#include "calculator/compiler/calendar_items.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"
#include "calculator/tokenizer/tools/clock_now.h"

namespace tallivore {
namespace {

constexpr const char* kZoneOrTimeMissing = "Timezone or time informations not found";
constexpr const char* kUnixDataMissing = "Date with time/date/time information not found";
constexpr int64_t kSecondsPerDay = 86'400;

// The name is upper-cased, so "est" is carried on as "EST"; the offset is taken as it is.
TimeOffset named_zone(const ZoneName& zone) { return TimeOffset{to_upper(zone.name), zone.offset}; }

int64_t day_number(const CalendarDate& date) { return std::chrono::sys_days(date).time_since_epoch().count(); }

// Second 3,600 of 2 January 1970 gives 1 * 86,400 + 3,600 = 90,000. Dates before 1970 have a
// negative day number and count below zero; nanoseconds are left out.
int64_t unix_seconds(const CalendarDateTime& at) { return day_number(at.date) * kSecondsPerDay + at.seconds; }

// The clock reading moved by whole minutes; none out of the calendar.
std::optional<CalendarDateTime> moved_minutes(const CalendarDateTime& at, int64_t minutes) {
  return moved(at, SignedDuration{minutes * 60, 0}, true);
}

}  // namespace

// Moves the instant by the old offset minus the new one. From offset 60 to a zone at 180 that is
// 60 - 180 = -120 minutes: the same reading further east is an earlier moment.
RuleResult time_with_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"time", "timezone"})) return rule_error(kZoneOrTimeMissing);
  const auto time = field_time("time", fields);
  const auto zone = field_timezone("timezone", fields);
  if (!time || !zone) return rule_error(kZoneOrTimeMissing);
  // The same wall-clock reading, taken in the named zone.
  const auto instant = moved_minutes(time->instant, int64_t{time->zone.offset} - zone->offset);
  if (!instant) return rule_error(kZoneOrTimeMissing);
  return TokenValue::Time{*instant, named_zone(*zone)};
}

// Only the attached zone changes; the instant or date is passed on unmoved, unlike in
// time_with_timezone. The "time" field may hold any of three kinds, tried in turn.
RuleResult convert_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"time", "timezone"})) return rule_error(kZoneOrTimeMissing);
  const auto zone = field_timezone("timezone", fields);
  if (!zone) return rule_error(kZoneOrTimeMissing);
  if (const auto time = field_time("time", fields)) return TokenValue::Time{time->instant, named_zone(*zone)};
  if (const auto date = field_date("time", fields)) return TokenValue::Date{date->date, named_zone(*zone)};
  if (const auto at = field_date_time("time", fields)) return TokenValue::DateTime{at->instant, named_zone(*zone)};
  return rule_error(kZoneOrTimeMissing);
}

RuleResult to_unixtime(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"data"})) return rule_error(kUnixDataMissing);
  int64_t seconds = 0;
  if (const auto time = field_time("data", fields)) {
    seconds = unix_seconds(time->instant);
  } else if (const auto date = field_date("data", fields)) {
    seconds = day_number(date->date) * kSecondsPerDay;
  } else if (const auto at = field_date_time("data", fields)) {
    seconds = unix_seconds(at->instant);
  }
  return TokenValue::Number{static_cast<double>(seconds), NumberKind::Raw};
}

RuleResult from_unixtime(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"number"})) return rule_error(kUnixDataMissing);
  const auto number = field_number("number", fields);
  if (!number) return rule_error(kUnixDataMissing);
  const CalendarDateTime epoch{std::chrono::year{1970} / 1 / 1, 0, 0};
  // Instants past the calendar's years have no date: the rule's own text.
  const auto instant = moved(epoch, SignedDuration{saturated_int64(*number), 0}, true);
  if (!instant) return rule_error(kUnixDataMissing);
  // The zone is optional and does not shift the instant; without one the engine's current zone is
  // attached.
  const auto zone = field_timezone("timezone", fields);
  return TokenValue::DateTime{*instant, zone ? named_zone(*zone) : current_zone(engine)};
}

RuleResult at_date(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "time"})) return rule_error("Date type not valid");
  const auto date = field_date("source", fields);
  if (!date) return rule_error("Date information not valid");
  const auto time = field_time_or_hours(engine, "time", fields);
  if (!time) return rule_error("Date information not valid");
  // The modulo drops whole days, so 90,000 seconds leave 3,600, and the calendar day comes from
  // the source field alone.
  return TokenValue::DateTime{CalendarDateTime{date->date, time->instant.seconds % 86'400, 0}, date->zone};
}

RuleResult small_date(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"day", "month"})) return rule_error("Date type not valid");
  const auto day = field_number("day", fields);
  if (!day) return rule_error("Number information not valid");
  const auto month = field_unsigned("month", fields);
  if (!month) return rule_error("Month information not valid");
  // The year is optional; without it the current year by UTC is used.
  const auto year_number = field_number("year", fields);
  const int year = year_number ? saturated_int32(*year_number)
                               : static_cast<int>(utc_now(engine).date.year());
  // Saturating keeps an oversized day large, so the range check refuses it before
  // std::chrono::day, which holds only small values, is built.
  const uint32_t day_of_month = saturated_uint32(*day);
  // The calendar's years; a month or day that does not exist is refused.
  if (year < -32'767 || year > 32'767 || *month < 1 || *month > 12 || day_of_month > 31)
    return rule_error("Date is not valid");
  const CalendarDate date{std::chrono::year{year}, std::chrono::month{*month}, std::chrono::day{day_of_month}};
  // Catches what the ranges let through, such as day 0 or 30 February.
  if (!date.ok()) return rule_error("Date is not valid");
  return TokenValue::Date{date, current_zone(engine)};
}

}  // namespace tallivore
