// `DateTime`: an instant in UTC, as whole seconds since 1970-01-01T00:00:00Z
// (rounded towards minus infinity) and the nanoseconds into that second.
// Terms and stored documents keep the whole seconds only. Every 64-bit count
// of seconds is a valid instant, so a stored date never fails to decode.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korvane {

class DateTime {
 public:
  constexpr DateTime() = default;

  // `nanos` above a second carry into the seconds.
  static DateTime from_timestamp(int64_t seconds, uint32_t nanos = 0);
  static DateTime from_sys_time(std::chrono::sys_time<std::chrono::nanoseconds> time);

  int64_t timestamp() const { return seconds_; }
  uint32_t nanos() const { return nanos_; }

  // The same instant without its fraction of a second.
  DateTime truncated_to_seconds() const { return from_timestamp(seconds_); }

  // "2021-03-04T05:06:07Z": the whole seconds only.
  std::string to_rfc3339_seconds() const;

  auto operator<=>(const DateTime&) const = default;

 private:
  int64_t seconds_ = 0;
  uint32_t nanos_ = 0;
};

// The calendar text of `seconds` since the epoch in UTC, zero-padded:
// "1969-12-31T23:59:59Z" for -1. Years outside 0 to 9999 are written with
// their sign and at least four digits.
std::string format_utc_seconds(int64_t seconds);

}  // namespace korvane
