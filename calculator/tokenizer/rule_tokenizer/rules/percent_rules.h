// Rules that compute with percentages: a percent of a number ("20% 200"),
// of, on and off an amount ("20% off 50 usd"), what percent one amount is
// of another, and the whole of which an amount is a given percent. A
// computed number is always written in decimal; money keeps its currency.
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult percent_calculator(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult number_of(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult number_on(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult number_off(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult find_numbers_percent(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult find_total_from_percent(const CalcEngine& engine, const LineTokenizer& tokenizer,
                                   const RuleFields& fields);

}  // namespace tallivore
