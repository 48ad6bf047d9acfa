/*
 * Carries out arithmetic, comparison and display of values with configured units, and converts
 * between those units. Inside a group, a value moves one index at a time, running a text formula
 * at each step. Between groups, it first steps to the unit named by a type conversion, runs the
 * conversion's formula, then steps from the matching unit in the other group to the target.
 * Arithmetic on two unit values relies on this conversion to bring the partner into its own unit
 * first. A failure anywhere along the way ends the whole conversion with no value.
 */
#include "calculator/compiler/dynamic_type.h"

#include <algorithm>
#include <memory>

#include "calculator/compiler/arithmetic.h"
#include "calculator/compiler/formula.h"
#include "calculator/compiler/number_items.h"
#include "calculator/formatter/format_number.h"
#include "calculator/formatter/placeholders.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

bool has_name(const DynamicType& unit, std::string_view name) {
  return std::find(unit.names.begin(), unit.names.end(), name) != unit.names.end();
}

// The map is walked in index order, so when two units share a name the one with the lower index
// wins. Null entries are skipped.
DynamicTypeRef unit_named(const UnitGroup& group, std::string_view name) {
  for (const auto& [index, unit] : group)
    if (unit && has_name(*unit, name)) return unit;
  return nullptr;
}

DynamicTypeRef unit_at(const UnitGroup& group, size_t index) {
  const auto found = group.find(index);
  return found == group.end() ? nullptr : found->second;
}

// The error text of a failed formula is dropped here; callers learn just that there is no value.
std::optional<double> run_formula(const CalcEngine& engine, std::string_view formula, double value) {
  auto result = evaluate_formula(engine, fill_formula(formula, value));
  if (!result) return std::nullopt;
  return *result;
}

// Tokens are compared by content as well as by address, so patterns loaded separately can still
// match. The order of patterns and of tokens counts, and a null token equals only another null.
bool same_patterns(const std::vector<TokenPattern>& a, const std::vector<TokenPattern>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      const TokenInfo* x = a[i][j].get();
      const TokenInfo* y = b[i][j].get();
      if (x == y) continue;
      if (!x || !y || x->start != y->start || x->end != y->end || x->original_text != y->original_text ||
          x->status != y->status)
        return false;
    }
  }
  return true;
}

// Two missing units are equal and a missing one never equals a present one. Otherwise the whole
// definition is compared, so separate copies of one unit still count as the same.
bool same_unit(const DynamicTypeRef& a, const DynamicTypeRef& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->group_name == b->group_name && a->index == b->index && a->format == b->format &&
         a->upgrade_code == b->upgrade_code && a->downgrade_code == b->downgrade_code && a->names == b->names &&
         a->decimal_digits == b->decimal_digits && a->use_fract_rounding == b->use_fract_rounding &&
         a->remove_fract_if_zero == b->remove_fract_if_zero && same_patterns(a->parse, b->parse);
}

}  // namespace

std::optional<double> step_unit_value(const CalcEngine& engine, double value, const DynamicType& from,
                                      const DynamicType& to, const UnitGroup& group) {
  if (from.index == to.index) return value;
  const bool up = to.index > from.index;
  const DynamicType* current = &from;
  while (current->index != to.index) {
    // The formula belongs to the unit being left, so it must run before moving on. Going from
    // index 1 to 3 runs the upgrade formulas of units 1 and 2; going back runs the downgrade
    // formulas of 3 and 2.
    const auto stepped = run_formula(engine, up ? current->upgrade_code : current->downgrade_code, value);
    if (!stepped) return std::nullopt;
    value = *stepped;
    // Stepping down cannot wrap below zero, because the target index is then smaller than the
    // current one. A gap in the indexes ends the conversion.
    const DynamicTypeRef next = unit_at(group, up ? current->index + 1 : current->index - 1);
    if (!next) return std::nullopt;
    // The local reference is released at the end of this turn; the pointer stays valid because the
    // group holds its own reference, so the group must not change during the walk.
    current = next.get();
  }
  return value;
}

std::optional<std::pair<DynamicTypeRef, double>> convert_unit_value(const CalcEngine& engine, double value,
                                                                    const DynamicTypeRef& from,
                                                                    std::string_view target_name) {
  if (!from) return std::nullopt;
  const auto group = engine.types.find(from->group_name);
  if (group == engine.types.end()) return std::nullopt;
  // The value's own group is searched first, so a name that occurs in both groups means the unit
  // in this one.
  if (const DynamicTypeRef target = unit_named(group->second, target_name)) {
    if (target->index == from->index) return std::pair{from, value};
    const auto stepped = step_unit_value(engine, value, *from, *target, group->second);
    if (!stepped) return std::nullopt;
    return std::pair{target, *stepped};
  }

  // The first conversion that mentions the group, on either side, is the one used: later entries
  // are not tried and conversions are not chained. If it joins unit 2 here to unit 1 there, a
  // value in unit 4 steps down to 2, crosses over, and steps from 1 to the target.
  const auto conversion = std::find_if(engine.type_conversion.begin(), engine.type_conversion.end(),
                                       [&](const TypeConversion& c) {
                                         return c.source_name == from->group_name || c.target_name == from->group_name;
                                       });
  if (conversion == engine.type_conversion.end()) return std::nullopt;
  const bool from_source = conversion->source_name == from->group_name;
  const DynamicTypeRef bridge_unit =
      unit_at(group->second, from_source ? conversion->source_index : conversion->target_index);
  if (!bridge_unit) return std::nullopt;
  const auto at_bridge = step_unit_value(engine, value, *from, *bridge_unit, group->second);
  if (!at_bridge) return std::nullopt;
  const auto converted = run_formula(
      engine, from_source ? conversion->to_source_calculation : conversion->to_target_calculation, *at_bridge);
  if (!converted) return std::nullopt;

  const auto other_group = engine.types.find(from_source ? conversion->target_name : conversion->source_name);
  if (other_group == engine.types.end()) return std::nullopt;
  const DynamicTypeRef target = unit_named(other_group->second, target_name);
  if (!target) return std::nullopt;
  const DynamicTypeRef other_bridge =
      unit_at(other_group->second, from_source ? conversion->target_index : conversion->source_index);
  if (!other_bridge) return std::nullopt;
  const auto stepped = step_unit_value(engine, *converted, *other_bridge, *target, other_group->second);
  if (!stepped) return std::nullopt;
  return std::pair{target, *stepped};
}

std::string DynamicTypeItem::fmt_debug() const {
  return quelto::common::DebugTuple("DynamicTypeItem")
      .field(quelto::common::debug_f64(value_))
      .field(unit_ ? quelto::common::debug_quote(unit_->group_name) + " " + std::to_string(unit_->index) : "None")
      .finish();
}

ItemRef DynamicTypeItem::apply_unary(bool negate) const {
  return std::make_shared<DynamicTypeItem>(negate ? -value_ : value_, unit_);
}

bool DynamicTypeItem::equals_value(const RawValue& other) const {
  const auto* unit_value = std::get_if<ValueInUnit>(&other);
  // Values may differ within the epsilon, but units are not converted, so equal amounts in
  // different units do not match.
  return unit_value && within_epsilon(value_, unit_value->value) && same_unit(unit_, unit_value->unit);
}

TokenValue DynamicTypeItem::to_token_value() const { return TokenValue::DynamicType{value_, unit_}; }

double DynamicTypeItem::operand_value(const CalcItem& other) const {
  if (item_cast<DynamicTypeItem>(other)) return value_;
  return other.raw_number() * value_;
}

ItemRef DynamicTypeItem::apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                                      Operation operation) const {
  double partner = 0;
  bool ratio = false;  // dividing by a percentage or a unit value gives a plain number
  if (item_cast<NumberItem>(other)) {
    partner = other.raw_number();
  } else if (item_cast<PercentItem>(other)) {
    partner = other.operand_value(*this);
    ratio = true;
  } else if (const auto* unit_value = item_cast<DynamicTypeItem>(other)) {
    // Conversion finds its target by name, so this item needs a unit with at least one name before
    // a unit partner can be used.
    if (!unit_ || unit_->names.empty()) return nullptr;
    const auto converted = convert_unit_value(engine, unit_value->value_, unit_value->unit_, unit_->names.front());
    if (!converted) return nullptr;
    partner = converted->second;
    ratio = true;
  } else {
    return nullptr;
  }
  const double result = apply_ordered(operation, on_left, value_, partner);
  // Dividing by a plain number keeps the unit: 10 of a unit divided by 2 is 5 of that unit.
  if (operation == Operation::Divide && ratio) return std::make_shared<NumberItem>(result, NumberKind::Decimal);
  return std::make_shared<DynamicTypeItem>(result, unit_);
}

std::string DynamicTypeItem::to_display_text(const CalcEngine& engine, const CalcSession&) const {
  // Settings the unit leaves out default to two decimals, dropping a zero fraction and rounding
  // it. A value without a unit uses the same defaults and prints as the bare number.
  const std::string number =
      format_number(value_, engine.thousand_separator, engine.decimal_separator,
                    unit_ ? unit_->decimal_digits.value_or(2) : 2, !unit_ || unit_->remove_fract_if_zero.value_or(true),
                    !unit_ || unit_->use_fract_rounding.value_or(true));
  if (!unit_) return number;
  return replaced_all(unit_->format, "{value}", number);
}

}  // namespace tallivore
