// Unit values: a number with a unit of one of the configured unit groups
// (lengths, weights, memory sizes). A value moves between the units of its
// group by the units' own step formulas, and between groups through the
// configured type conversions; the formulas are plain configuration text.
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "calculator/item.h"

namespace tallivore {

class DynamicTypeItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kDynamicType;

  DynamicTypeItem(double value, DynamicTypeRef unit) : value_(value), unit_(std::move(unit)) {}

  double value() const { return value_; }
  const DynamicTypeRef& unit() const { return unit_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  // Its value beside another unit value; else the partner's number times it.
  double operand_value(const CalcItem& other) const override;
  double raw_number() const override { return value_; }
  std::string_view type_tag() const override { return "DYNAMIC_TYPE"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  // A unit partner is first converted into this item's unit; the result
  // takes this item's unit, except that division by a percentage or a unit
  // value gives a plain number.
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  double value_;
  DynamicTypeRef unit_;
};

using UnitGroup = std::map<size_t, DynamicTypeRef>;  // unit index to unit

// `value` in unit `from` expressed in unit `to` of the same group, one step
// formula at a time; none when a step fails or a unit between is missing.
std::optional<double> step_unit_value(const CalcEngine& engine, double value, const DynamicType& from,
                                      const DynamicType& to, const UnitGroup& group);

// `value` in unit `from` expressed in the unit named `target_name` (its
// `names` compared exactly), within the group or across a type conversion.
std::optional<std::pair<DynamicTypeRef, double>> convert_unit_value(const CalcEngine& engine, double value,
                                                                    const DynamicTypeRef& from,
                                                                    std::string_view target_name);

}  // namespace tallivore
