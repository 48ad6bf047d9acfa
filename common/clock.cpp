/*
 * Derives local times and their text from an instant and a UTC offset. Clock's local_now and
 * local_today rest on the virtual now and local_offset, so both clocks share them. SystemClock
 * asks the system on each call, while FixedClock guards its settable values with a mutex.
 */
#include "common/clock.h"

#include <ctime>

#include <fmt/format.h>

namespace quelto::common {

std::chrono::local_time<std::chrono::system_clock::duration> Clock::local_now() const {
  // Read once, so that the offset is the one in force at the very instant it is added to.
  const TimePoint t = now();
  return std::chrono::local_time<std::chrono::system_clock::duration>(t.time_since_epoch() +
                                                                       local_offset(t));
}

std::chrono::year_month_day Clock::local_today() const {
  // Floor goes to the earlier midnight even before 1970, where truncation would give the following
  // day.
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(local_now()));
}

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::seconds SystemClock::local_offset(TimePoint at) const {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // Fills the caller's struct, unlike localtime, whose shared result another thread could
  // overwrite. tm_gmtoff includes daylight saving time.
  localtime_r(&t, &tm);
  return std::chrono::seconds(tm.tm_gmtoff);
}

std::string SystemClock::local_zone_name(TimePoint at) const {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_zone ? tm.tm_zone : "UTC";
}

FixedClock::FixedClock(TimePoint now, std::chrono::seconds offset, std::string zone)
    : now_(now), offset_(offset), zone_(std::move(zone)) {}

TimePoint FixedClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// The instant is ignored: one offset holds for all times until set_zone changes it.
std::chrono::seconds FixedClock::local_offset(TimePoint) const {
  std::lock_guard lock(mutex_);
  return offset_;
}

std::string FixedClock::local_zone_name(TimePoint) const {
  std::lock_guard lock(mutex_);
  return zone_;
}

void FixedClock::set(TimePoint now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

void FixedClock::advance(std::chrono::system_clock::duration by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

void FixedClock::set_zone(std::chrono::seconds offset, std::string zone) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
  zone_ = std::move(zone);
}

// The first call creates the clock, and the language lets just one thread do so.
const Clock& system_clock() {
  // Never destroyed: detached threads may still log while the process exits.
  static const SystemClock* clock = new SystemClock;
  return *clock;
}

std::string format_date(std::chrono::year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string format_iso8601_local(const Clock& clock, TimePoint at) {
  using namespace std::chrono;
  const seconds offset = clock.local_offset(at);
  const auto local = at.time_since_epoch() + offset;
  // One second before the epoch falls on day -1 at 23:59:59, so since_midnight is never negative.
  const auto day = floor<days>(local);
  const year_month_day ymd{sys_days(day)};
  const auto since_midnight = duration_cast<microseconds>(local - day);
  const hh_mm_ss<microseconds> hms(since_midnight);
  const long total = offset.count();
  // The sign is dropped before dividing, so -5400 seconds give 90 minutes and "-01:30", with no
  // second minus in the minutes.
  const long abs_minutes = (total < 0 ? -total : total) / 60;
  return fmt::format("{}T{:02}:{:02}:{:02}.{:06}{}{:02}:{:02}", format_date(ymd), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count(),
                     total < 0 ? '-' : '+', abs_minutes / 60, abs_minutes % 60);
}

}  // namespace quelto::common
