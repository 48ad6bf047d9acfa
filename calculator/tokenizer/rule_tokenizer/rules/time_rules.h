// Rules that move instants between zones and to and from Unix time: a time
// read in a named zone ("12:00 EST"), a date or time shown in another zone
// ("12:00 to EST"), seconds since 1970 of a date or time ("01/01/1970
// unix"), and the date-time of such seconds ("86400 date").
#pragma once

#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

RuleResult time_with_timezone(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult convert_timezone(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult to_unixtime(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);
RuleResult from_unixtime(const CalcEngine& engine, const LineTokenizer& tokenizer, const RuleFields& fields);

}  // namespace tallivore
