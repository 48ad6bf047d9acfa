/*
 * Reads the engine's clock as UTC and builds today's clock times from that date, taking the zone's
 * offset off last.
 */
#include "calculator/tokenizer/tools/clock_now.h"

#include "calculator/tallivore.h"

namespace tallivore {

CalendarDateTime utc_now(const CalcEngine& engine) {
  return to_calendar(std::chrono::time_point_cast<std::chrono::nanoseconds>(engine.clock->now()));
}

TimeOffset current_zone(const CalcEngine& engine) { return TimeOffset{engine.timezone, engine.timezone_offset}; }

CalendarDateTime today_at(const CalcEngine& engine, uint32_t seconds) {
  return CalendarDateTime{utc_now(engine).date, seconds, 0};
}

CalendarDateTime wall_clock_today(const CalcEngine& engine, uint32_t seconds) {
  // The offset is in minutes: 15:00 at +60 is 54000 - 3600 seconds, 14:00 UTC.
  return shifted(today_at(engine, seconds), -int64_t{engine.timezone_offset} * 60);
}

}  // namespace tallivore
