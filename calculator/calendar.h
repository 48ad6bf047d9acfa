// The calculator's dates, clock readings and spans of time: proleptic
// Gregorian dates, date-times with nanoseconds and no zone of their own, and
// signed durations, with the fixed text forms that token values show.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tallivore {

using CalendarDate = std::chrono::year_month_day;

// A calendar date with a time of day. Times and date-times hold the UTC
// instant this way; the zone they are shown in travels beside them.
struct CalendarDateTime {
  CalendarDate date;
  uint32_t seconds = 0;      // since midnight, below 86,400
  uint32_t nanoseconds = 0;  // below 2,000,000,000: a leap second counts past 1,000,000,000

  bool operator==(const CalendarDateTime&) const = default;
};

// A signed span of whole seconds and nanoseconds; the nanoseconds (0 to
// 999,999,999) always add to the seconds, so minus half a second is -1
// second and 500,000,000 nanoseconds.
struct SignedDuration {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;

  bool operator==(const SignedDuration&) const = default;
  bool is_negative() const { return seconds < 0; }
  // The seconds rounded toward zero.
  int64_t whole_seconds() const { return seconds < 0 && nanoseconds > 0 ? seconds + 1 : seconds; }
  // ISO 8601 style: PT0S, PT90S, P1D, P1DT3600S, -PT1.500S.
  std::string iso_text() const;
};

// The clock reading `seconds` later (earlier when negative); the sub-second
// part is kept.
CalendarDateTime shifted(const CalendarDateTime& at, int64_t seconds);

// The date-time of an instant.
CalendarDateTime to_calendar(std::chrono::sys_time<std::chrono::nanoseconds> instant);

// "%H:%M:%S", "%d/%m/%Y" and "%Y-%m-%d"; years beyond 0 to 9999 carry a sign.
std::string format_time_of_day(const CalendarDateTime& at);
std::string format_day_month_year(const CalendarDate& date);
std::string format_iso_date(const CalendarDate& date);

}  // namespace tallivore
