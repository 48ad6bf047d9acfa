// The engine's reading of "now": the current UTC date-time from the engine's
// clock, and clock times of today taken in the engine's current zone.
#pragma once

#include <cstdint>

#include "calculator/calendar.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

CalendarDateTime utc_now(const CalcEngine& engine);

// The engine's current zone as times and dates carry it.
TimeOffset current_zone(const CalcEngine& engine);

// Today's UTC date at `seconds` past midnight, no zone applied.
CalendarDateTime today_at(const CalcEngine& engine, uint32_t seconds);

// The instant at which the engine's zone reads `seconds` past midnight on
// today's UTC date: today's date at that time minus the zone's offset.
CalendarDateTime wall_clock_today(const CalcEngine& engine, uint32_t seconds);

}  // namespace tallivore
