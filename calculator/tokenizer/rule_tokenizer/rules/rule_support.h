// What the rule functions share: their result type, the check that a
// pattern filed every field a rule needs, and the guarded conversions of
// the numbers they compute with.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"
#include "calculator/types.h"

namespace tallivore {

using RuleResult = std::expected<TokenValue, std::string>;

inline std::unexpected<std::string> rule_error(std::string_view text) { return std::unexpected(std::string(text)); }

// Whether every name is filed; only presence counts, the kinds are read
// later.
bool has_fields(const RuleFields& fields, std::initializer_list<std::string_view> names);

// An infinite or not-a-number result (a division by zero) counts as 0.
double finite_or_zero(double value);

// Truncated toward zero and held to the type's range; not-a-number is 0.
int64_t saturated_int64(double value);
int32_t saturated_int32(double value);

// The number filed under `name`, or the amount of money filed there.
std::optional<double> number_or_amount(const std::string& name, const RuleFields& fields);

}  // namespace tallivore
