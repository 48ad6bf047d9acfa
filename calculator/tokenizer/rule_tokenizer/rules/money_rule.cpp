#include "calculator/tokenizer/rule_tokenizer/rules/money_rule.h"

#include "calculator/tallivore.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

constexpr std::string_view kCurrencyInvalid = "Currency information not valid";

std::optional<double> rate_of(const CalcEngine& engine, const CurrencyRef& currency) {
  if (!currency) return std::nullopt;
  const auto rate = engine.currency_rate.find(currency);
  return rate == engine.currency_rate.end() ? std::nullopt : std::optional(rate->second);
}

}  // namespace

// A currency without a rate is reported rather than converted at some
// default; a source rate of 0 gives 0.
RuleResult convert_money(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"money", "currency"})) return rule_error("Money type not valid");
  const auto money = field_money_currency("money", fields);
  if (!money) return rule_error("Money information not valid");
  CurrencyRef target = field_currency(engine, "currency", fields);
  if (!target) return rule_error(kCurrencyInvalid);
  const auto from_rate = rate_of(engine, money->currency);
  if (!from_rate) return rule_error(kCurrencyInvalid);
  const double in_reference = finite_or_zero(money->amount / *from_rate);
  const auto to_rate = rate_of(engine, target);
  if (!to_rate) return rule_error(kCurrencyInvalid);
  return TokenValue::Money{in_reference * *to_rate, std::move(target)};
}

}  // namespace tallivore
