// Reading a zone out of a match of the configuration's "timezone" pattern:
// a known abbreviation (group "timezone_1") or a GMT offset (group
// "timezone_2" with "timezone_type", "timezone_hour" and "timezone_minute").
// Shared by the time-zone token parser and the engine's zone setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "calculator/regex.h"

namespace tallivore {

class CalcEngine;

struct ZoneReading {
  std::string name;
  int32_t offset = 0;  // minutes east of UTC
};

// An abbreviation is looked up upper-cased in the engine's zones; when it is
// unknown the GMT form is not tried. "GMT+3" gives 180, "GMT-03:30" -210.
std::optional<ZoneReading> parse_timezone_captures(const CalcEngine& engine, const RegexCaptures& match);

}  // namespace tallivore
