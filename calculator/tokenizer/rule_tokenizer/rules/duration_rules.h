// Rules that make durations: a count of a duration word ("3 days"),
// durations in a row ("1 hour 30 minutes"), a duration or a time counted in
// whole units of one kind ("90 minutes as hours"), and the span between two
// times or two dates ("10:00 to 12:30").
//
// Duration words are the language's constant words with codes 1 to 7: day,
// week, month, year, second, minute, hour. A month counts 30 days, a year
// 365, and twelve months make a year. A duration holds at most
// 9,223,372,036,854,775 seconds either way; a count past that is refused.
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult duration_parse(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult combine_durations(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult as_duration(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult to_duration(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);

}  // namespace tallivore
