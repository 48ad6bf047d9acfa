// Rules that change how a value is written or what it is counted in: a
// number in another notation ("255 hex"), a unit value in another unit
// ("5 km in m"), and an amount per something ("30 usd/month") that keeps
// the amount and drops the word.
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult number_type_convert(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult dynamic_type_convert(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult division_cleanup(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);

}  // namespace tallivore
