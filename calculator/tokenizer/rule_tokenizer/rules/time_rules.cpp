#include "calculator/tokenizer/rule_tokenizer/rules/time_rules.h"

#include <chrono>

#include "calculator/text_case.h"
#include "calculator/tokenizer/tools/clock_now.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

using namespace std::chrono;

constexpr std::string_view kNoTimeOrZone = "Timezone or time informations not found";
constexpr std::string_view kNoDateOrTime = "Date with time/date/time information not found";
constexpr int64_t kSecondsPerDay = 86'400;

// Zone words are stored upper-case whatever case the line wrote them in.
TimeOffset zone_of(const ZoneName& zone) { return TimeOffset{to_upper(zone.name), zone.offset}; }

int64_t days_since_epoch(const CalendarDate& date) { return sys_days(date).time_since_epoch().count(); }

// The calendar holds years -32767 to 32767; an instant outside has no date.
bool within_calendar(int64_t day) {
  constexpr int64_t kFirst = sys_days(year::min() / January / 1).time_since_epoch().count();
  constexpr int64_t kLast = sys_days(year::max() / December / 31).time_since_epoch().count();
  return day >= kFirst && day <= kLast;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Keeps the wall-clock reading: 12:00 typed at +60 and read as EST is the
// instant EST's clock shows 12:00.
RuleResult time_with_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"time", "timezone"})) return rule_error(kNoTimeOrZone);
  const auto time = field_time("time", fields);
  const auto zone = field_timezone("timezone", fields);
  if (!time || !zone) return rule_error(kNoTimeOrZone);
  const CalendarDateTime wall = shifted(time->instant, int64_t{time->zone.offset} * 60);
  return TokenValue::Time{shifted(wall, -int64_t{zone->offset} * 60), zone_of(*zone)};
}

// Keeps the instant (or the calendar date) and shows it in the named zone.
RuleResult convert_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"time", "timezone"})) return rule_error(kNoTimeOrZone);
  const auto zone = field_timezone("timezone", fields);
  if (!zone) return rule_error(kNoTimeOrZone);
  if (const auto time = field_time("time", fields)) return TokenValue::Time{time->instant, zone_of(*zone)};
  if (const auto date = field_date("time", fields)) return TokenValue::Date{date->date, zone_of(*zone)};
  if (const auto date_time = field_date_time("time", fields))
    return TokenValue::DateTime{date_time->instant, zone_of(*zone)};
  return rule_error(kNoTimeOrZone);
}

// Times and date-times are UTC instants already; a date counts from its
// midnight read as UTC, whatever its zone.
RuleResult to_unixtime(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"data"})) return rule_error(kNoDateOrTime);
  int64_t seconds = 0;
  if (const auto time = field_time("data", fields)) {
    seconds = days_since_epoch(time->instant.date) * kSecondsPerDay + time->instant.seconds;
  } else if (const auto date = field_date("data", fields)) {
    seconds = days_since_epoch(date->date) * kSecondsPerDay;
  } else if (const auto date_time = field_date_time("data", fields)) {
    seconds = days_since_epoch(date_time->instant.date) * kSecondsPerDay + date_time->instant.seconds;
  }
  return TokenValue::Number{static_cast<double>(seconds), NumberKind::Raw};
}

RuleResult from_unixtime(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"number"})) return rule_error(kNoDateOrTime);
  const auto number = field_number("number", fields);
  if (!number) return rule_error(kNoDateOrTime);
  const int64_t seconds = saturated_int64(*number);
  const int64_t day = floor_div(seconds, kSecondsPerDay);
  if (!within_calendar(day)) return rule_error(kNoDateOrTime);
  const CalendarDateTime instant{CalendarDate(sys_days(days(day))),
                                 static_cast<uint32_t>(seconds - day * kSecondsPerDay), 0};
  const auto zone = field_timezone("timezone", fields);
  return TokenValue::DateTime{instant, zone ? zone_of(*zone) : current_zone(engine)};
}

}  // namespace tallivore
