// The rule that turns an amount of money into another currency through the
// engine's rate table.
#pragma once

#include "calculator/config/tables.h"

namespace tallivore {

std::expected<TokenValue, std::string> convert_money(const CalcEngine&, const LineTokenizer&, const RuleFields&);

}  // namespace tallivore
