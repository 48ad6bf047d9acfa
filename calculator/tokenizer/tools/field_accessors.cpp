/*
 * Finds a token by its slot name and hands out its value in the kind asked for, or nothing. There
 * are two ways in: value_as, built on value_of, also sees through a variable to the item it holds,
 * while own_value looks at the token alone. A mismatch of kind is an ordinary empty result and not
 * an error, so a rule can ask for one kind after another, as convert_timezone does with time, date
 * and date-time.
 */
#include "calculator/tokenizer/tools/field_accessors.h"

#include <cmath>

#include "calculator/item.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/tools/clock_now.h"

namespace tallivore {
namespace {

// The value a field stands for in a kind: the token's own value, or the
// value of the item of that kind a variable holds. A variable holding
// anything else stands for nothing.
std::optional<TokenValue> value_of(const std::string& name, const RuleFields& fields, ItemTypeId kind) {
  const TokenInfo* token = fields.find(name);
  if (token == nullptr || !token->token_type) return std::nullopt;
  const auto* variable = token->token_type->get<TokenValue::Variable>();
  // A plain token is returned whatever its kind, since `kind` only restricts variables. Callers
  // must still test the type of what they get.
  if (variable == nullptr) return *token->token_type;
  const AstNodeRef data = variable->variable ? variable->variable->data : nullptr;
  const auto* item = data ? data->get<AstNode::Item>() : nullptr;
  if (item == nullptr || !item->item || item->item->item_type_id() != kind) return std::nullopt;
  return item->item->to_token_value();
}

// Copies the payload out, because the value it is read from is a local that ends with this call.
// The callers may therefore move parts out of the result without changing the token.
template <class T>
std::optional<T> value_as(const std::string& name, const RuleFields& fields, ItemTypeId kind) {
  auto value = value_of(name, fields, kind);
  if (!value) return std::nullopt;
  // This test turns away plain tokens of another kind, which value_of lets through.
  const T* payload = value->get<T>();
  if (payload == nullptr) return std::nullopt;
  return *payload;
}

// The token's own value of kind T; variables stand for nothing here.
template <class T>
const T* own_value(const std::string& name, const RuleFields& fields) {
  // The result points into the token, so it must not be used after the token or its value is gone.
  const TokenInfo* token = fields.find(name);
  return token != nullptr && token->token_type ? token->token_type->get<T>() : nullptr;
}

// Truncated toward zero into 0 to 4294967295; not-a-number is 0.
uint32_t saturated_unsigned(double value) {
  // The limits are tested before the cast because converting a double outside the target's range
  // is undefined behaviour. 7.9 gives 7 and -3 gives 0.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<double> field_number(const std::string& name, const RuleFields& fields) {
  const auto number = value_as<TokenValue::Number>(name, fields, item_type::kNumber);
  return number ? std::optional(number->value) : std::nullopt;
}

std::optional<double> field_percent(const std::string& name, const RuleFields& fields) {
  const auto percent = value_as<TokenValue::Percent>(name, fields, item_type::kPercent);
  return percent ? std::optional(percent->value) : std::nullopt;
}

std::optional<MoneyAmount> field_money_currency(const std::string& name, const RuleFields& fields) {
  auto money = value_as<TokenValue::Money>(name, fields, item_type::kMoney);
  if (!money) return std::nullopt;
  return MoneyAmount{money->amount, std::move(money->currency)};
}

// Reads two kinds of token: a word is looked up in the engine, an amount gives the currency it
// carries. A variable counts only when it holds money. Null means that no currency was found, so
// callers have to test for it.
CurrencyRef field_currency(const CalcEngine& engine, const std::string& name, const RuleFields& fields) {
  const auto value = value_of(name, fields, item_type::kMoney);
  if (!value) return nullptr;
  if (const auto* text = value->get<TokenValue::Text>()) return engine.find_currency(text->text);
  if (const auto* money = value->get<TokenValue::Money>()) return money->currency;
  return nullptr;
}

// Reads the token's own text only; a variable gives nothing, whatever it holds.
std::optional<std::string> field_text(const std::string& name, const RuleFields& fields) {
  const auto* text = own_value<TokenValue::Text>(name, fields);
  return text ? std::optional(text->text) : std::nullopt;
}

std::optional<InstantWithZone> field_time(const std::string& name, const RuleFields& fields) {
  auto time = value_as<TokenValue::Time>(name, fields, item_type::kTime);
  if (!time) return std::nullopt;
  return InstantWithZone{time->instant, std::move(time->zone)};
}

std::optional<DateWithZone> field_date(const std::string& name, const RuleFields& fields) {
  auto date = value_as<TokenValue::Date>(name, fields, item_type::kDate);
  if (!date) return std::nullopt;
  return DateWithZone{date->date, std::move(date->zone)};
}

std::optional<InstantWithZone> field_date_time(const std::string& name, const RuleFields& fields) {
  auto date_time = value_as<TokenValue::DateTime>(name, fields, item_type::kDateTime);
  if (!date_time) return std::nullopt;
  return InstantWithZone{date_time->instant, std::move(date_time->zone)};
}

std::optional<SignedDuration> field_duration(const std::string& name, const RuleFields& fields) {
  const auto duration = value_as<TokenValue::Duration>(name, fields, item_type::kDuration);
  return duration ? std::optional(duration->duration) : std::nullopt;
}

std::optional<UnitValue> field_dynamic_type(const std::string& name, const RuleFields& fields) {
  auto unit_value = value_as<TokenValue::DynamicType>(name, fields, item_type::kDynamicType);
  if (!unit_value) return std::nullopt;
  return UnitValue{unit_value->value, std::move(unit_value->unit)};
}

// A variable gives nothing here either, so the zone has to be written out in the line. The name
// keeps the case the token has; time_rules.cpp upper-cases it in zone_of.
std::optional<ZoneName> field_timezone(const std::string& name, const RuleFields& fields) {
  const auto* zone = own_value<TokenValue::Timezone>(name, fields);
  return zone ? std::optional(ZoneName{zone->name, zone->offset}) : std::nullopt;
}

// Tries a number first, then a month token, then a variable holding a month. The last needs its
// own lookup because such a variable holds a Month node and not an Item, which value_of would turn
// down. Numbers are not checked against the months: 13 comes back as 13.
std::optional<uint32_t> field_unsigned(const std::string& name, const RuleFields& fields) {
  if (const auto number = field_number(name, fields)) return saturated_unsigned(*number);
  if (const auto* month = own_value<TokenValue::Month>(name, fields)) return month->month;
  const auto* variable = own_value<TokenValue::Variable>(name, fields);
  const AstNodeRef data = variable && variable->variable ? variable->variable->data : nullptr;
  const auto* month_node = data ? data->get<AstNode::Month>() : nullptr;
  return month_node ? std::optional(month_node->month) : std::nullopt;
}

std::optional<InstantWithZone> field_time_or_hours(const CalcEngine& engine, const std::string& name,
                                                   const RuleFields& fields) {
  // A number wins over a time. It is truncated first, so 15.9 is read as hour 15 and a negative
  // number as hour 0.
  const auto number = field_number(name, fields);
  if (!number) return field_time(name, fields);
  const uint32_t hour = saturated_unsigned(*number);
  // Checked before the multiplication below, which could otherwise wrap for a large hour; 23 *
  // 3600 is 82800 and fits.
  if (hour > 23) return std::nullopt;
  return InstantWithZone{wall_clock_today(engine, hour * 3600), current_zone(engine)};
}

}  // namespace tallivore
