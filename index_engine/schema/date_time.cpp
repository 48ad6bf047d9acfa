/*
 * Normalizes instants to whole seconds plus nanoseconds and writes them as UTC calendar text.
 * Division rounds down throughout, so instants before 1970 keep a non-negative fraction and time
 * of day.
 */
#include "index_engine/schema/date_time.h"

#include <fmt/format.h>

namespace korvane {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;

// C++ division truncates towards zero, so -1 / 86400 is 0; the correction makes it -1, the day
// before the epoch.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (the
// era-based conversion: 400-year eras of 146097 days).
CivilDate civil_from_days(int64_t days) {
  // Day 0 becomes March 1 of year 0. With years starting in March, the leap day falls at the end
  // of a year and shifts no month.
  days += 719468;
  const int64_t era = floor_div(days, 146097);
  const auto day_of_era = static_cast<uint64_t>(days - era * 146097);
  // Takes out the leap days so that dividing by 365 works; the last term keeps the final day of an
  // era, 146096, in year 399 instead of 400.
  const uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0. For 1970-01-01 the day of year is 306, which gives mp 10, month
  // 1 and day 1; January and February then add one to the year.
  const uint64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

DateTime DateTime::from_timestamp(int64_t seconds, uint32_t nanos) {
  DateTime out;
  out.seconds_ = seconds + static_cast<int64_t>(nanos / kNanosPerSecond);
  out.nanos_ = nanos % kNanosPerSecond;
  return out;
}

DateTime DateTime::from_sys_time(std::chrono::sys_time<std::chrono::nanoseconds> time) {
  const int64_t count = time.time_since_epoch().count();
  // A count of -1 gives second -1 and 999,999,999 nanoseconds.
  const int64_t seconds = floor_div(count, kNanosPerSecond);
  return from_timestamp(seconds, static_cast<uint32_t>(count - seconds * kNanosPerSecond));
}

std::string DateTime::to_rfc3339_seconds() const { return format_utc_seconds(seconds_); }

std::string format_utc_seconds(int64_t seconds) {
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  // Computed from the remainder: days times 86400 can overflow at the ends.
  const int64_t of_day = (seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  // The width of 5 includes the sign: year -1 is written as -0001 and year 12345 as +12345.
  const std::string year = (date.year >= 0 && date.year <= 9999) ? fmt::format("{:04}", date.year)
                                                                   : fmt::format("{:+05}", date.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

}  // namespace korvane
