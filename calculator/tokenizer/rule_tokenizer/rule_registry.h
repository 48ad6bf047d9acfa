// The rule registry: the rule names a configuration may use and the
// functions behind them. It is built once, on first use, and never changes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "calculator/config/tables.h"

namespace tallivore {

// The function registered under `name`, or none.
std::optional<RuleFunction> find_rule_function(std::string_view name);

// Every registered name, in the order of registration.
std::vector<std::string_view> rule_function_names();

// The function of the built-in date rule, which the engine binds directly
// rather than through the registry.
RuleFunction small_date_function();

}  // namespace tallivore
