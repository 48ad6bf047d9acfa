// What the rule functions share: the required-names check, the float
// conversions the rules make (truncation with saturation, finite or 0), and
// the number-or-amount reading of a field.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"
#include "calculator/tokenizer/tools/field_accessors.h"
#include "calculator/types.h"

namespace tallivore {

using RuleResult = std::expected<TokenValue, std::string>;

inline std::unexpected<std::string> rule_error(const char* text) { return std::unexpected(std::string(text)); }

inline bool has_fields(const RuleFields& fields, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!fields.find(name)) return false;
  return true;
}

inline double finite_or_zero_value(double value) { return std::isfinite(value) ? value : 0; }

// Truncated toward zero into the signed 64-bit range; not-a-number is 0.
inline int64_t saturated_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}

inline int32_t saturated_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

inline uint32_t saturated_uint32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// A number, or else the amount of money (its currency dropped).
inline std::optional<double> number_or_amount(const std::string& name, const RuleFields& fields) {
  if (const auto number = field_number(name, fields)) return number;
  if (const auto money = field_money_currency(name, fields)) return money->amount;
  return std::nullopt;
}

}  // namespace tallivore
