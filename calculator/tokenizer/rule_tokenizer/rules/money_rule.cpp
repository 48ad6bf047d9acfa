/*
 * Converts an amount in two steps, from its own currency to a common reference and from there to
 * the target, with both rates taken from the engine's table.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/money_rule.h"

#include "calculator/tallivore.h"
#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {
namespace {

constexpr const char* kCurrencyInvalid = "Currency information not valid";

std::optional<double> rate_of(const CalcEngine& engine, const CurrencyRef& currency) {
  const auto found = engine.currency_rate.find(currency);
  if (found == engine.currency_rate.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// A currency without a rate is reported, never converted at some default.
RuleResult convert_money(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"money", "currency"})) return rule_error("Money type not valid");
  const auto money = field_money_currency("money", fields);
  if (!money || !money->currency) return rule_error("Money information not valid");
  CurrencyRef target = field_currency(engine, "currency", fields);
  if (!target) return rule_error(kCurrencyInvalid);
  const auto from_rate = rate_of(engine, money->currency);
  if (!from_rate) return rule_error(kCurrencyInvalid);
  // Rates are units per one reference unit, so the source rate divides and the target rate
  // multiplies: 10 at rates 2 and 3 becomes 5, then 15. A zero source rate would give no finite
  // quotient, hence the wrapper.
  const double in_reference = finite_or_zero_value(money->amount / *from_rate);
  const auto to_rate = rate_of(engine, target);
  if (!to_rate) return rule_error(kCurrencyInvalid);
  // The target is moved away here, so its rate has to be looked up before.
  return TokenValue::Money{in_reference * *to_rate, std::move(target)};
}

}  // namespace tallivore
