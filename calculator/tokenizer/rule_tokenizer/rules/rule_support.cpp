#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

#include <cmath>
#include <limits>

#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

template <class Int>
Int saturated(double value) {
  if (std::isnan(value)) return 0;
  // The bounds as doubles: the lower is exact, the upper rounds up to a
  // power of two, so anything at or past it saturates.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kHigh = -kLow;
  if (value <= kLow) return std::numeric_limits<Int>::min();
  if (value >= kHigh) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace

bool has_fields(const RuleFields& fields, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names)
    if (!fields.tokens.contains(std::string(name))) return false;
  return true;
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

int64_t saturated_int64(double value) { return saturated<int64_t>(value); }

int32_t saturated_int32(double value) { return saturated<int32_t>(value); }

std::optional<double> number_or_amount(const std::string& name, const RuleFields& fields) {
  if (const auto number = field_number(name, fields)) return number;
  if (const auto money = field_money_currency(name, fields)) return money->amount;
  return std::nullopt;
}

}  // namespace tallivore
