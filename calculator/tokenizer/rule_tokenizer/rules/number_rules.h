// The rules that compute with numbers, percentages, money amounts and
// units: a percent of a number, a number with a percent on or off, what
// percent one number is of another, the whole of which a number is a
// percent, a number in another notation, a unit value in another unit, and
// an amount "per" a word.
#pragma once

#include "calculator/config/tables.h"

namespace tallivore {

std::expected<TokenValue, std::string> percent_calculator(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> number_of(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> number_on(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> number_off(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> find_numbers_percent(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> find_total_from_percent(const CalcEngine&, const LineTokenizer&,
                                                              const RuleFields&);
std::expected<TokenValue, std::string> number_type_convert(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> dynamic_type_convert(const CalcEngine&, const LineTokenizer&, const RuleFields&);
std::expected<TokenValue, std::string> division_cleanup(const CalcEngine&, const LineTokenizer&, const RuleFields&);

}  // namespace tallivore
