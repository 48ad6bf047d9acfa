/*
 * Splits instants into a date and a time of day, shifts such readings by seconds, and renders
 * dates, clock readings and signed spans as text. Splitting and shifting both work on day numbers
 * and round down, so the time of day stays non-negative before 1970 and on backward shifts. The
 * functions share no mutable state.
 */
#include "calculator/calendar.h"

#include <fmt/format.h>

namespace tallivore {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;

// Pads to four digits; the sign outside 0 to 9999 keeps longer years readable: 12024 gives +12024
// and -5 gives -0005.
std::string year_text(const std::chrono::year& year) {
  const int y = static_cast<int>(year);
  if (y >= 0 && y <= 9999) return fmt::format("{:04}", y);
  return fmt::format("{}{:04}", y < 0 ? '-' : '+', y < 0 ? -y : y);
}

// Rounds toward negative infinity where plain division truncates: -10 over 86,400 is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string SignedDuration::iso_text() const {
  // The magnitude in unsigned arithmetic, so that no value overflows.
  uint64_t magnitude_seconds = static_cast<uint64_t>(seconds);
  uint32_t magnitude_nanos = nanoseconds;
  std::string out;
  if (is_negative()) {
    out = "-";
    magnitude_seconds = uint64_t{0} - static_cast<uint64_t>(seconds);
    // The nanoseconds add to the seconds, so a negative span with a fraction gives one second
    // back: -2 and 500,000,000 become 1 and 500,000,000, printed as -PT1.500S.
    if (nanoseconds > 0) {
      magnitude_seconds -= 1;
      magnitude_nanos = kNanosPerSecond - nanoseconds;
    }
  }
  out += 'P';
  const uint64_t days = magnitude_seconds / kSecondsPerDay;
  const uint64_t rest = magnitude_seconds % kSecondsPerDay;
  if (days > 0) {
    out += fmt::format("{}D", days);
    // Whole days end here without a time part; a zero span has no days and goes on to PT0S.
    if (rest == 0 && magnitude_nanos == 0) return out;
  }
  out += fmt::format("T{}", rest);
  // Picks the shortest of 3, 6 or 9 digits that loses nothing: 1,500,000 nanoseconds give .001500.
  if (magnitude_nanos % 1'000'000 == 0 && magnitude_nanos > 0) {
    out += fmt::format(".{:03}", magnitude_nanos / 1'000'000);
  } else if (magnitude_nanos % 1'000 == 0 && magnitude_nanos > 0) {
    out += fmt::format(".{:06}", magnitude_nanos / 1'000);
  } else if (magnitude_nanos > 0) {
    out += fmt::format(".{:09}", magnitude_nanos);
  }
  return out + "S";
}

CalendarDateTime shifted(const CalendarDateTime& at, int64_t seconds) {
  const int64_t day = std::chrono::sys_days(at.date).time_since_epoch().count();
  const int64_t total = static_cast<int64_t>(at.seconds) + seconds;
  // Ten seconds past midnight moved by -20 totals -10: the day shift is -1 and the time of day
  // 86,390.
  const int64_t day_shift = floor_div(total, kSecondsPerDay);
  const auto new_day = std::chrono::sys_days(std::chrono::days(day + day_shift));
  return CalendarDateTime{CalendarDate(new_day), static_cast<uint32_t>(total - day_shift * kSecondsPerDay),
                          at.nanoseconds};
}

CalendarDateTime to_calendar(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  const auto since_midnight = instant - day;
  const auto whole = std::chrono::floor<std::chrono::seconds>(since_midnight);
  return CalendarDateTime{CalendarDate(day), static_cast<uint32_t>(whole.count()),
                          static_cast<uint32_t>((since_midnight - whole).count())};
}

std::string format_time_of_day(const CalendarDateTime& at) {
  // A leap second is stored as second 59 with the nanoseconds past one billion, so adding one
  // shows it as :60.
  const uint32_t leap = at.nanoseconds >= kNanosPerSecond ? 1 : 0;
  return fmt::format("{:02}:{:02}:{:02}", at.seconds / 3600, at.seconds / 60 % 60, at.seconds % 60 + leap);
}

std::string format_day_month_year(const CalendarDate& date) {
  return fmt::format("{:02}/{:02}/{}", static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                     year_text(date.year()));
}

std::string format_iso_date(const CalendarDate& date) {
  return fmt::format("{}-{:02}-{:02}", year_text(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

}  // namespace tallivore
