// The rules that make durations: a number with a duration word, several
// durations in a row, a duration or time in whole units of one kind, and
// the span between two times or two dates.
#pragma once

#include "calculator/config/tables.h"

namespace tallivore {

std::expected<TokenValue, std::string> duration_parse(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> combine_durations(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> as_duration(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> to_duration(const CalcEngine&, const LineTokenizer&, const RuleFields&);

// Durations stay within this many seconds either way.
inline constexpr int64_t kDurationLimitSeconds = 9'223'372'036'854'775;

}  // namespace tallivore
