// Rules that make dates: a date at a time or a bare hour ("05/03/2024 at
// 15"), and a day, month and optional year ("5 March", "31/12/2024"). The
// second is bound by the engine to its built-in date patterns rather than
// named in the configuration.
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult at_date(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult small_date(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);

}  // namespace tallivore
