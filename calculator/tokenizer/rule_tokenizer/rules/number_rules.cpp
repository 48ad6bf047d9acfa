/*
 * Computes percentages, notations and unit conversions from the captured fields of a matched
 * phrase. Each rule checks its fields, reads them through typed accessors and returns one token
 * value, or an error text at the first field that does not fit. The three rules that take, add or
 * subtract a percent share one helper, and results of divisions and products pass through
 * finite_or_zero_value. Where an amount may be money, the currency is read separately from the
 * same field and decides whether the result is Money or a Number. Nothing is kept between calls.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

#include <cmath>

#include "calculator/compiler/dynamic_type.h"
#include "calculator/item.h"
#include "calculator/tokenizer/rule_tokenizer/rules/rule_support.h"

namespace tallivore {
namespace {

enum class Share { Of, On, Off };

// Computes the share once and then returns it, adds it or subtracts it. For 200 and 10 percent the
// share is 20, so Of gives 20, On gives 220 and Off gives 180.
RuleResult number_with_share(const CalcEngine& engine, const RuleFields& fields, Share share) {
  if (!has_fields(fields, {"number", "p"})) return rule_error("Number type not valid");
  const auto n = number_or_amount("number", fields);
  if (!n) return rule_error("Number information not valid");
  const auto p = field_percent("p", fields);
  if (!p) return rule_error("Percent information not valid");
  const double x = finite_or_zero_value(*n * *p / 100);
  const double v = share == Share::Of ? x : share == Share::On ? *n + x : *n - x;
  // The currency is looked up in the same field as the amount, so money stays money; without a
  // currency the result is a Number in decimal notation, whatever notation the input had.
  if (CurrencyRef currency = field_currency(engine, "number", fields)) return TokenValue::Money{v, std::move(currency)};
  return TokenValue::Number{v, NumberKind::Decimal};
}

}  // namespace

// Reads the number with field_number and returns a plain Number, so no currency is carried over as
// it is in number_of.
RuleResult percent_calculator(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"percent", "number"})) return rule_error("Percent not valid");
  const auto n = field_number("number", fields);
  if (!n) return rule_error("Number information not valid");
  const auto p = field_percent("percent", fields);
  if (!p) return rule_error("Percent information not valid");
  return TokenValue::Number{finite_or_zero_value(*n * *p / 100), NumberKind::Decimal};
}

RuleResult number_of(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return number_with_share(engine, fields, Share::Of);
}

RuleResult number_on(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return number_with_share(engine, fields, Share::On);
}

RuleResult number_off(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  return number_with_share(engine, fields, Share::Off);
}

RuleResult find_numbers_percent(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"part", "total"})) return rule_error("Find percent not valid");
  const auto total = number_or_amount("total", fields);
  if (!total) return rule_error("Total number information not valid");
  const auto part = number_or_amount("part", fields);
  if (!part) return rule_error("Part number information not valid");
  // A part of 50 in a total of 200 gives 50 * 100 / 200 = 25 percent. A total of zero has no
  // finite quotient, which is why the result is wrapped. Only the amounts are used; currencies are
  // neither compared nor converted.
  return TokenValue::Percent{finite_or_zero_value(*part * 100 / *total)};
}

RuleResult find_total_from_percent(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"number_part", "percent_part"})) return rule_error("Find percent not valid");
  const auto n = number_or_amount("number_part", fields);
  if (!n) return rule_error("Number part information not valid");
  const auto p = field_percent("percent_part", fields);
  if (!p) return rule_error("Percent part information not valid");
  // The inverse of number_of: if 50 is 25 percent, the whole is 50 * 100 / 25 = 200. A percent of
  // zero leaves no finite quotient.
  const double v = finite_or_zero_value(*n * 100 / *p);
  if (CurrencyRef currency = field_currency(engine, "number_part", fields))
    return TokenValue::Money{v, std::move(currency)};
  return TokenValue::Number{v, NumberKind::Decimal};
}

RuleResult number_type_convert(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"number", "type"})) return rule_error("Number type not valid");
  const auto n = field_number("number", fields);
  const auto word = field_text("type", fields);
  if (!n || !word) return rule_error("Number type not valid");
  // Left unset on purpose of the chain below: each branch either assigns it or returns, and a new
  // branch must do the same. The words are compared exactly, case included.
  NumberKind kind;
  if (*word == "decimal") {
    kind = NumberKind::Decimal;
  } else if (*word == "octal") {
    kind = NumberKind::Octal;
  } else if (*word == "hex" || *word == "hexadecimal") {
    kind = NumberKind::Hexadecimal;
  } else if (*word == "binary") {
    kind = NumberKind::Binary;
  } else {
    return rule_error("Target number type not valid");
  }
  // The fraction is lost for decimal too. Halves round away from zero, so 2.5 becomes 3 and -2.5
  // becomes -3.
  return TokenValue::Number{std::round(*n), kind};
}

RuleResult dynamic_type_convert(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"source", "type"})) return rule_error("Dynamic type not valid");
  const auto word = field_text("type", fields);
  const auto source = field_dynamic_type("source", fields);
  if (!word || !source) return rule_error("Dynamic type not valid");
  const auto converted = convert_unit_value(engine, source->value, source->unit, *word);
  if (!converted) return rule_error("Dynamic type not valid");
  // DynamicType takes the pair's members in reverse order, second before first.
  return TokenValue::DynamicType{converted->second, converted->first};
}

// Returns the value of the data field and drops the word after it; the "text" field has to be
// present, but its content is not read.
RuleResult division_cleanup(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  if (!has_fields(fields, {"data", "text"})) return rule_error("Data type not valid");
  const TokenInfo* data = fields.find("data");
  if (!data->token_type) return rule_error("Data type not valid");
  const TokenValue& value = *data->token_type;
  if (value.get<TokenValue::Number>() || value.get<TokenValue::Percent>() || value.get<TokenValue::Money>())
    return value;
  if (const auto* variable = value.get<TokenValue::Variable>()) {
    // A variable is replaced by its value only when its node holds a finished item. A missing
    // variable, an empty node or any other kind of node ends in the error below.
    const AstNode* node = variable->variable ? variable->variable->data.get() : nullptr;
    const auto* item = node ? node->get<AstNode::Item>() : nullptr;
    if (item && item->item) return item->item->to_token_value();
  }
  return rule_error("Data type not valid");
}

}  // namespace tallivore
