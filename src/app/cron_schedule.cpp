#include "src/app/cron_schedule.h"

namespace quelto::app {
namespace {

using std::chrono::seconds;

// The smallest value of the field that is at least `from`, below `limit`.
std::optional<int> first_at_or_after(const std::optional<int>& field, int from, int limit) {
  if (!field) return from < limit ? std::optional(from) : std::nullopt;
  return *field >= from && *field < limit ? field : std::nullopt;
}

// The first time of day (seconds since midnight) at or after `from`.
std::optional<int> next_in_day(const CronSchedule& s, int from) {
  const int h0 = from / 3600, m0 = from / 60 % 60, s0 = from % 60;
  for (auto h = first_at_or_after(s.hour, h0, 24); h; h = first_at_or_after(s.hour, *h + 1, 24)) {
    const int m_from = *h == h0 ? m0 : 0;
    for (auto m = first_at_or_after(s.minute, m_from, 60); m; m = first_at_or_after(s.minute, *m + 1, 60)) {
      const int s_from = *h == h0 && *m == m0 ? s0 : 0;
      if (auto sec = first_at_or_after(s.second, s_from, 60)) return *h * 3600 + *m * 60 + *sec;
    }
  }
  return std::nullopt;
}

std::string field_text(const std::optional<int>& field) { return field ? std::to_string(*field) : "*"; }

}  // namespace

std::string CronSchedule::expression() const {
  return field_text(second) + " " + field_text(minute) + " " + field_text(hour) + " * * * *";
}

common::TimePoint CronSchedule::next_after(common::TimePoint after) const {
  using namespace std::chrono;
  const sys_seconds local = floor<seconds>(after + utc_offset) + seconds(1);
  const sys_days day = floor<days>(local);
  const int from = static_cast<int>((local - day).count());
  if (auto tod = next_in_day(*this, from)) return day + seconds(*tod) - utc_offset;
  // Every field allows at least one value, so the next day always has one.
  return day + days(1) + seconds(next_in_day(*this, 0).value_or(0)) - utc_offset;
}

}  // namespace quelto::app
