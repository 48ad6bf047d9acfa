// A cron-style schedule on the fields second, minute and hour; the day,
// month, weekday and year fields are always "*". Times are read in a fixed
// offset from UTC (UTC itself unless set), never in the machine's zone.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.h"

namespace quelto::app {

struct CronSchedule {
  std::optional<int> second;  // nothing: every second ("*")
  std::optional<int> minute;
  std::optional<int> hour;
  std::chrono::seconds utc_offset{0};

  // The seven-field expression: seconds, minutes, hours, day of month, month,
  // day of week, year ("0 30 * * * * *").
  std::string expression() const;

  // The first time of the schedule strictly after `after`.
  common::TimePoint next_after(common::TimePoint after) const;
};

}  // namespace quelto::app
