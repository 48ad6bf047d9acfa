// Wall-clock time and the local zone, behind an interface so that tests can
// fix "now" and "today".
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace quelto::common {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Offset of local time from UTC at `at`, east positive.
  virtual std::chrono::seconds local_offset(TimePoint at) const = 0;
  // The local zone's abbreviation at `at` ("CET", "UTC").
  virtual std::string local_zone_name(TimePoint at) const = 0;

  // Local calendar date and time of now().
  std::chrono::local_time<std::chrono::system_clock::duration> local_now() const;
  std::chrono::year_month_day local_today() const;
};

// The operating system's clock and zone (TZ and the system zone files).
class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  std::chrono::seconds local_offset(TimePoint at) const override;
  std::string local_zone_name(TimePoint at) const override;
};

// A clock that shows what the test sets.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint now, std::chrono::seconds offset = std::chrono::seconds(0),
                      std::string zone = "UTC");
  TimePoint now() const override;
  std::chrono::seconds local_offset(TimePoint at) const override;
  std::string local_zone_name(TimePoint at) const override;

  void set(TimePoint now);
  void advance(std::chrono::system_clock::duration by);
  void set_zone(std::chrono::seconds offset, std::string zone);

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
  std::chrono::seconds offset_;
  std::string zone_;
};

const Clock& system_clock();

// "YYYY-MM-DD" of a calendar date.
std::string format_date(std::chrono::year_month_day date);

// Local time in ISO 8601 with microseconds and offset:
// "2024-03-05T10:11:12.123456+01:00".
std::string format_iso8601_local(const Clock& clock, TimePoint at);

}  // namespace quelto::common
