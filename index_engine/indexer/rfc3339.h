// Reading the RFC 3339 date-time form ("2021-03-04T05:06:07.25+01:00") into
// the UTC instant it names. JSON strings that read as such a time stamp are
// indexed as dates rather than as text.
#pragma once

#include <optional>
#include <string_view>

#include "index_engine/schema/date_time.h"

namespace korvane {

// The instant, or none when `text` is not exactly one RFC 3339 date-time:
// four-digit year, month, day, 'T' (or 't'), hours, minutes, seconds (60
// only as a leap second, counted as the next second), an optional fraction
// of one or more digits, and 'Z' (or 'z') or a "+hh:mm" / "-hh:mm" offset.
std::optional<DateTime> parse_rfc3339(std::string_view text);

}  // namespace korvane
