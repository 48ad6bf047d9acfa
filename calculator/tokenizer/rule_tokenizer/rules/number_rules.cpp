#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

#include <array>
#include <cmath>
#include <utility>

#include "calculator/compiler/dynamic_type.h"
#include "calculator/item.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

// Notation words are matched as written: "Hex" is not one.
constexpr std::array<std::pair<std::string_view, NumberKind>, 5> kNotations = {{
    {"decimal", NumberKind::Decimal},
    {"octal", NumberKind::Octal},
    {"hex", NumberKind::Hexadecimal},
    {"hexadecimal", NumberKind::Hexadecimal},
    {"binary", NumberKind::Binary},
}};

}  // namespace

// Only the kind changes; the formatter writes the whole number in it.
RuleResult number_type_convert(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  constexpr std::string_view kInvalid = "Number type not valid";
  if (!has_fields(fields, {"number", "type"})) return rule_error(kInvalid);
  const auto n = field_number("number", fields);
  if (!n) return rule_error(kInvalid);
  const auto word = field_text("type", fields);
  if (!word) return rule_error(kInvalid);
  for (const auto& [name, kind] : kNotations)
    if (*word == name) return TokenValue::Number{std::round(*n), kind};
  return rule_error("Target number type not valid");
}

RuleResult dynamic_type_convert(const CalcEngine& engine, const LineTokenizer&, const RuleFields& fields) {
  constexpr std::string_view kInvalid = "Dynamic type not valid";
  if (!has_fields(fields, {"source", "type"})) return rule_error(kInvalid);
  const auto word = field_text("type", fields);
  if (!word) return rule_error(kInvalid);
  const auto source = field_dynamic_type("source", fields);
  if (!source || !source->unit) return rule_error(kInvalid);
  auto converted = convert_unit_value(engine, source->value, source->unit, *word);
  if (!converted) return rule_error(kInvalid);
  return TokenValue::DynamicType{converted->second, std::move(converted->first)};
}

RuleResult division_cleanup(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  constexpr std::string_view kInvalid = "Data type not valid";
  if (!has_fields(fields, {"data", "text"})) return rule_error(kInvalid);
  const TokenInfo* data = fields.find("data");
  if (!data->token_type) return rule_error(kInvalid);
  const TokenValue& value = *data->token_type;
  if (value.get<TokenValue::Number>() || value.get<TokenValue::Percent>() || value.get<TokenValue::Money>())
    return value;
  if (const auto* variable = value.get<TokenValue::Variable>()) {
    const AstNodeRef node = variable->variable ? variable->variable->data : nullptr;
    const auto* item = node ? node->get<AstNode::Item>() : nullptr;
    if (item && item->item) return item->item->to_token_value();
  }
  return rule_error(kInvalid);
}

}  // namespace tallivore
