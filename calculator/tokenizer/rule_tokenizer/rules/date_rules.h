// The rules that make and move dates and times: a time read in a named
// zone, the same moment shown in another zone, seconds since 1970 and back,
// a date at a time or an hour, and day, month and optional year to a date.
#pragma once

#include "calculator/config/tables.h"

namespace tallivore {

std::expected<TokenValue, std::string> time_with_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> convert_timezone(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> to_unixtime(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> from_unixtime(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> at_date(const CalcEngine&, const LineTokenizer&, const RuleFields&);
// Bound by the engine to the built-in date patterns, not through the registry.
std::expected<TokenValue, std::string> small_date(const CalcEngine&, const LineTokenizer&, const RuleFields&);

}  // namespace tallivore
