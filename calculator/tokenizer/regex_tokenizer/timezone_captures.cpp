/*
 * Turns the named groups of a zone match into a name and an offset in minutes. The abbreviation
 * form takes its offset from the engine's table, the GMT form computes it from hour, minute and
 * sign. A part that cannot be read gives no zone at all, never a partial one.
 */
#include "calculator/tokenizer/regex_tokenizer/timezone_captures.h"

#include <charconv>

#include "calculator/tallivore.h"
#include "calculator/text_case.h"

namespace tallivore {
namespace {

std::optional<int32_t> decimal(std::string_view digits) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text has to be a number: "3x", an empty text and a value beyond 32 bits all give
  // none.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

std::optional<ZoneReading> gmt_offset(const RegexCaptures& match, const RegexGroup& gmt) {
  const auto hour_group = match.named("timezone_hour");
  if (!hour_group) return std::nullopt;
  const auto hour = decimal(hour_group->text);
  if (!hour) return std::nullopt;
  int32_t minute = 0;
  // Missing minutes count as 0, but minutes that are present and unreadable reject the zone.
  if (const auto minute_group = match.named("timezone_minute")) {
    const auto read = decimal(minute_group->text);
    if (!read) return std::nullopt;
    minute = *read;
  }
  const auto type = match.named("timezone_type");
  const int64_t sign = type && type->text == "-" ? -1 : 1;
  // The sign covers the minutes too: -03:30 is -(180 + 30), not -180 + 30. The sum is made in 64
  // bits so that a huge hour cannot overflow before the range check below.
  const int64_t minutes = sign * (int64_t{*hour} * 60 + minute);
  if (minutes < INT32_MIN || minutes > INT32_MAX) return std::nullopt;
  return ZoneReading{std::string(gmt.text), static_cast<int32_t>(minutes)};
}

}  // namespace

std::optional<ZoneReading> parse_timezone_captures(const CalcEngine& engine, const RegexCaptures& match) {
  if (const auto abbreviation = match.named("timezone_1")) {
    std::string name = to_upper(abbreviation->text);
    const auto found = engine.timezones.find(name);
    if (found == engine.timezones.end()) return std::nullopt;
    return ZoneReading{std::move(name), found->second};
  }
  if (const auto gmt = match.named("timezone_2")) return gmt_offset(match, *gmt);
  return std::nullopt;
}

}  // namespace tallivore
