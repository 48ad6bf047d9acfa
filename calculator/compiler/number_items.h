// Plain numbers and percentages. A number remembers how it was written
// (decimal, octal, hexadecimal, binary, raw) only to print the same way; a
// percentage combined with a number stands for that share of the number.
#pragma once

#include "calculator/item.h"

namespace tallivore {

class NumberItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kNumber;

  explicit NumberItem(double value, NumberKind kind = NumberKind::Decimal) : value_(value), kind_(kind) {}

  double value() const { return value_; }
  NumberKind kind() const { return kind_; }

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  double operand_value(const CalcItem& other) const override;
  double raw_number() const override { return value_; }
  std::string_view type_tag() const override { return "NUMBER"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  double value_;
  NumberKind kind_;
};

class PercentItem final : public CalcItem {
 public:
  static constexpr ItemTypeId kTypeId = item_type::kPercent;

  explicit PercentItem(double value) : value_(value) {}  // ten percent is 10.0

  std::string fmt_debug() const override;
  ItemRef apply_unary(bool negate) const override;
  bool equals_value(const RawValue& other) const override;
  TokenValue to_token_value() const override;
  // Its own value beside another percentage; else this share of the partner.
  double operand_value(const CalcItem& other) const override;
  double raw_number() const override { return value_; }
  std::string_view type_tag() const override { return "PERCENT"; }
  ItemTypeId item_type_id() const override { return kTypeId; }
  ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                       Operation operation) const override;
  std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const override;

 private:
  double value_;
};

}  // namespace tallivore
