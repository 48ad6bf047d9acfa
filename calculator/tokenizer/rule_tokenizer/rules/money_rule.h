// The rule that converts an amount of money into another currency ("100
// usd to eur", "100 usd eur") through the engine's rates: each rate is how
// many units of its currency make one unit of the reference currency.
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult convert_money(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);

}  // namespace tallivore
