/*
 * Works out percentages on numbers and money amounts. Each rule checks its fields, reads the
 * amount and the percent, and stops with an error text at the first one that does not fit. Taking,
 * adding and subtracting a percent go through apply_percent, and number_or_money picks the result
 * type wherever a currency has to survive the calculation.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/percent_rules.h"

#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

enum class PercentStep { Of, On, Off };

// Money when the amount was money, a decimal number otherwise.
TokenValue number_or_money(double value, CurrencyRef currency) {
  if (currency) return TokenValue::Money{value, std::move(currency)};
  // The kind is set to Decimal, so an input in another notation does not pass its notation on.
  return TokenValue::Number{value, NumberKind::Decimal};
}

RuleResult apply_percent(const CalcEngine& engine, const RuleFields& fields, PercentStep step) {
  if (!has_fields(fields, {"number", "p"})) return rule_error("Number type not valid");
  const auto n = number_or_amount("number", fields);
  if (!n) return rule_error("Number information not valid");
  const auto p = field_percent("p", fields);
  if (!p) return rule_error("Percent information not valid");
  // For 80 and 25 percent the share is 80 * 25 / 100 = 20: Of returns 20, On 100 and Off 60.
  const double x = finite_or_zero(*n * *p / 100.0);
  const double v = step == PercentStep::Of ? x : step == PercentStep::On ? *n + x : *n - x;
  return number_or_money(v, field_currency(engine, "number", fields));
}

}  // namespace

// Accepts what field_number reads and yields a plain Number; the currency is not looked up here.
RuleResult percent_calculator(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"percent", "number"})) return rule_error("Percent not valid");
  const auto n = field_number("number", fields);
  if (!n) return rule_error("Number information not valid");
  const auto p = field_percent("percent", fields);
  if (!p) return rule_error("Percent information not valid");
  return TokenValue::Number{finite_or_zero(*n * *p / 100.0), NumberKind::Decimal};
}

RuleResult number_of(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return apply_percent(engine, fields, PercentStep::Of);
}

RuleResult number_on(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return apply_percent(engine, fields, PercentStep::On);
}

RuleResult number_off(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return apply_percent(engine, fields, PercentStep::Off);
}

// The currencies of the two amounts are not compared: no conversion.
RuleResult find_numbers_percent(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"part", "total"})) return rule_error("Find percent not valid");
  const auto total = number_or_amount("total", fields);
  if (!total) return rule_error("Total number information not valid");
  const auto part = number_or_amount("part", fields);
  if (!part) return rule_error("Part number information not valid");
  // 30 of 120 gives 30 * 100 / 120 = 25 percent. The division comes last, so a zero total reaches
  // finite_or_zero as a value that is not finite.
  return TokenValue::Percent{finite_or_zero(*part * 100.0 / *total)};
}

RuleResult find_total_from_percent(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"number_part", "percent_part"})) return rule_error("Find percent not valid");
  const auto n = number_or_amount("number_part", fields);
  if (!n) return rule_error("Number part information not valid");
  const auto p = field_percent("percent_part", fields);
  if (!p) return rule_error("Percent part information not valid");
  // Solves for the whole: if 30 is 20 percent, it is 30 * 100 / 20 = 150, in the currency of the
  // part if it has one.
  return number_or_money(finite_or_zero(*n * 100.0 / *p), field_currency(engine, "number_part", fields));
}

}  // namespace tallivore
