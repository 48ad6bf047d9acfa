// Whether values and expressions fit pattern slots, and when tokens are equal.
#include <algorithm>

#include "calculator/item.h"
#include "calculator/text_case.h"
#include "calculator/types.h"

namespace tallivore {
namespace {

// Decides whether tokens and evaluated nodes fit the slots of a pattern, and whether two tokens
// are equal. Token against token goes through values_equal: a field on either side turns the
// question into TokenValue::matches_field, and only two plain values reach same_kind_equal. Token
// against syntax node goes through TokenInfo::equals_ast, which asks AstNode::matches_field for a
// field and otherwise hands the token's raw value to the item's equals_value. The choice by kind
// is a std::visit over the variant, with Overloaded merging the lambdas into one visitor.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Tags are compared byte for byte, unlike the words of text and group slots, where case is
// ignored.
bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// A slot without a word takes any text; with one, the text must equal it apart from case.
bool fits_text_slot(std::string_view text, const PatternField::Text& slot) {
  return !slot.word || equals_ignore_case(text, *slot.word);
}

bool in_group(std::string_view text, const PatternField::Group& slot) {
  return std::any_of(slot.words.begin(), slot.words.end(),
                     [&](const std::string& word) { return equals_ignore_case(text, word); });
}

// The unit group of a unit-value item, or none for any other item.
std::optional<std::string> unit_group_of(const CalcItem& item) {
  if (item.item_type_id() != item_type::kDynamicType) return std::nullopt;
  const TokenValue value = item.to_token_value();
  const auto* unit_value = value.get<TokenValue::DynamicType>();
  if (!unit_value || !unit_value->unit) return std::nullopt;
  return unit_value->unit->group_name;
}

// Two handles to one currency, or two null ones, are equal at once. Different handles fall back to
// the code, so separate entries with the same code still match; a null handle against a set one is
// unequal.
bool same_currency(const CurrencyRef& a, const CurrencyRef& b) {
  return a == b || (a && b && a->code == b->code);
}

// Two values of one kind (step 4 of the token comparison); `months` tells
// whether two months compare by number.
bool same_kind_equal(const TokenValue& a, const TokenValue& b, bool months) {
  // The lambdas below dereference b.get<...>() without a null test and rely on this check: past
  // it, b holds the same alternative as a.
  if (a.data.index() != b.data.index()) return false;
  using V = TokenValue;
  // Numbers compare with == and no tolerance, so a value computed as 0.1 + 0.2 does not equal 0.3.
  // The generic lambda at the end takes the kinds without a lambda of their own, so a kind added
  // to the variant compiles and stays unequal here until it gets one.
  return std::visit(
      Overloaded{
          [&](const V::Number& x) { return x.value == b.get<V::Number>()->value; },
          [&](const V::Percent& x) { return x.value == b.get<V::Percent>()->value; },
          [&](const V::Text& x) { return equals_ignore_case(x.text, b.get<V::Text>()->text); },
          [&](const V::Date& x) {
            const auto& y = *b.get<V::Date>();
            return x.date == y.date && x.zone == y.zone;
          },
          [&](const V::Operator& x) { return x.character == b.get<V::Operator>()->character; },
          [&](const V::Money& x) {
            const auto& y = *b.get<V::Money>();
            return x.amount == y.amount && same_currency(x.currency, y.currency);
          },
          [&](const V::Variable& x) {
            const auto& y = *b.get<V::Variable>();
            return x.variable && y.variable && x.variable->equals(*y.variable);
          },
          [&](const V::Month& x) { return months && x.month == b.get<V::Month>()->month; },
          [&](const V::Duration& x) { return x.duration == b.get<V::Duration>()->duration; },
          [&](const V::Timezone& x) {
            const auto& y = *b.get<V::Timezone>();
            return x.name == y.name && x.offset == y.offset;
          },
          // Times, date-times, units and fields only ever meet slots.
          [](const auto&) { return false; },
      },
      a.data);
}

// The left side is tried as the slot first, so with fields on both sides the left one decides. A
// field whose handle is null matches nothing.
bool values_equal(const TokenValue& mine, const TokenValue& other, bool months) {
  if (const auto* field = mine.get<TokenValue::Field>()) return field->field && other.matches_field(*field->field);
  if (const auto* field = other.get<TokenValue::Field>()) return field->field && mine.matches_field(*field->field);
  return same_kind_equal(mine, other, months);
}

bool item_equals(const AstNode& node, const RawValue& raw) {
  const auto* item = node.get<AstNode::Item>();
  return item && item->item && item->item->equals_value(raw);
}

}  // namespace

// For slots such as number or date, holding the right alternative is enough and the value is not
// read: a number slot takes 5 and 7 alike. There is no generic lambda, so a new slot kind must be
// handled here before the code compiles.
bool TokenValue::matches_field(const PatternField& field) const {
  using F = PatternField;
  return std::visit(
      Overloaded{
          [&](const F::Text& slot) {
            const auto* text = get<Text>();
            return text && fits_text_slot(text->text, slot);
          },
          [&](const F::DateTime&) { return get<DateTime>() != nullptr; },
          [&](const F::Date&) { return get<Date>() != nullptr; },
          [&](const F::Time&) { return get<Time>() != nullptr; },
          [&](const F::Money&) { return get<Money>() != nullptr; },
          [&](const F::Percent&) { return get<Percent>() != nullptr; },
          [&](const F::Number&) { return get<Number>() != nullptr; },
          [&](const F::Month&) { return get<Month>() != nullptr; },
          [&](const F::Duration&) { return get<Duration>() != nullptr; },
          [&](const F::Timezone&) { return get<Timezone>() != nullptr; },
          [&](const F::Group& slot) {
            const auto* text = get<Text>();
            return text && in_group(text->text, slot);
          },
          [&](const F::TypeGroup& slot) { return has_tag(slot.tags, type_tag()); },
          [&](const F::DynamicType& slot) {
            const auto* unit_value = get<DynamicType>();
            if (!unit_value) return false;
            // A slot without a group takes any unit value, even one whose unit is null; a slot
            // with a group needs the unit to read its group name.
            if (!slot.group) return true;
            return unit_value->unit && equals_ignore_case(unit_value->unit->group_name, *slot.group);
          },
      },
      field.data);
}

bool AstNode::matches_field(const PatternField& field) const {
  using F = PatternField;
  const auto* item_node = get<Item>();
  // Stays null both for a node that is no item and for an item node with an empty handle;
  // item_tagged then answers false whatever the tag.
  const CalcItem* item = item_node ? item_node->item.get() : nullptr;
  const auto item_tagged = [&](std::string_view tag) { return item && item->type_tag() == tag; };
  return std::visit(
      Overloaded{
          [&](const F::Text& slot) {
            const auto* symbol = get<Symbol>();
            return symbol && fits_text_slot(symbol->text, slot);
          },
          [&](const F::Group&) { return false; },
          [&](const F::TypeGroup& slot) { return has_tag(slot.tags, type_tag()); },
          [&](const F::Month&) { return get<Month>() != nullptr; },
          [&](const F::DynamicType& slot) {
            // Passing this test also proves that item is not null, which the dereference below
            // relies on.
            if (!item_tagged("DYNAMIC_TYPE")) return false;
            if (!slot.group) return true;
            const auto group = unit_group_of(*item);
            return group && equals_ignore_case(*group, *slot.group);
          },
          // Dates, times, money, percentages, numbers, durations and zones:
          // an item of the slot's own tag.
          [&](const auto&) { return item_tagged(field.type_tag()); },
      },
      field.data);
}

bool TokenInfo::equals_value(const TokenValue& other) const {
  // Status plays no part here, and months compare by number: a token for month 5 equals the value
  // month 5, while equals() answers false for two such tokens.
  return token_type && values_equal(*token_type, other, true);
}

bool TokenInfo::equals(const TokenInfo& other) const {
  if (!token_type || !other.token_type) return false;
  // Both tokens must be Active, so a token with any other status does not even equal itself.
  if (status != TokenStatus::Active || other.status != TokenStatus::Active) return false;
  return values_equal(*token_type, *other.token_type, false);
}

bool TokenInfo::equals_ast(const AstNode& node) const {
  if (!token_type) return false;
  using V = TokenValue;
  // Number and percent tokens hand over the same bare double, so the item cannot tell from the raw
  // value which of the two it came from.
  return std::visit(
      Overloaded{
          [&](const V::Field& v) { return v.field && node.matches_field(*v.field); },
          [&](const V::Text& v) {
            const auto* symbol = node.get<AstNode::Symbol>();
            return symbol && equals_ignore_case(symbol->text, v.text);
          },
          [&](const V::Number& v) { return item_equals(node, v.value); },
          [&](const V::Percent& v) { return item_equals(node, v.value); },
          [&](const V::Duration& v) { return item_equals(node, v.duration); },
          [&](const V::Time& v) { return item_equals(node, InstantInZone{v.instant, v.zone}); },
          [&](const V::Date& v) { return item_equals(node, DateInZone{v.date, v.zone}); },
          [&](const V::Money& v) { return item_equals(node, AmountInCurrency{v.amount, v.currency}); },
          [&](const V::Timezone& v) { return item_equals(node, NamedOffset{v.name, v.offset}); },
          // Date-times, operators, units, variables and months never match.
          [](const auto&) { return false; },
      },
      token_type->data);
}

std::optional<std::string> TokenInfo::field_name() const {
  if (!token_type) return std::nullopt;
  const auto* field = token_type->get<TokenValue::Field>();
  if (!field || !field->field) return std::nullopt;
  return field->field->name();
}

}  // namespace tallivore
