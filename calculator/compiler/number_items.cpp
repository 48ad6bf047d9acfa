/*
 * Implements arithmetic, comparison and printing for plain numbers and percentages. A number
 * accepts a number or a percentage as partner, while a percentage combines only with another
 * percentage, so a mixed pair has to be computed by the number's apply_binary. That method asks
 * the percentage for its share through operand_value and passes the two doubles to apply_ordered.
 * Each operation returns a new item and leaves its operands as they were.
 */
#include "calculator/compiler/number_items.h"

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "calculator/compiler/arithmetic.h"
#include "calculator/formatter/format_number.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

using quelto::common::DebugTuple;
using quelto::common::debug_f64;

// Truncated toward zero and clamped to 32 bits; not-a-number is 0.
int32_t as_int32(double value) {
  // Not-a-number fails both range tests below, and casting it or an out-of-range double to int32_t
  // is undefined, so these cases must be settled before the cast.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// A raw double does not say whether it came from a number or a percentage, so ten percent equals a
// raw 10.0 here.
bool equals_number(double own, const RawValue& other) {
  const auto* number = std::get_if<double>(&other);
  return number && within_epsilon(own, *number);
}

}  // namespace

std::string NumberItem::fmt_debug() const {
  return DebugTuple("NumberItem").field(debug_f64(value_)).field(number_kind_name(kind_)).finish();
}

ItemRef NumberItem::apply_unary(bool negate) const {
  return std::make_shared<NumberItem>(negate ? -value_ : value_, kind_);
}

bool NumberItem::equals_value(const RawValue& other) const { return equals_number(value_, other); }

TokenValue NumberItem::to_token_value() const { return TokenValue::Number{value_, kind_}; }

double NumberItem::operand_value(const CalcItem&) const { return value_; }

ItemRef NumberItem::apply_binary(const CalcEngine&, bool on_left, const CalcItem& other, Operation operation) const {
  double partner = 0;
  if (item_cast<NumberItem>(other)) {
    partner = other.raw_number();
  } else if (item_cast<PercentItem>(other)) {
    // For 200 and 10 percent the partner becomes 200 / 100 * 10 = 20, so adding gives 220.
    partner = other.operand_value(*this);
  } else {
    return nullptr;
  }
  // The result keeps this item's kind, not the partner's: a hexadecimal item plus a decimal one
  // prints as hexadecimal.
  return std::make_shared<NumberItem>(apply_ordered(operation, on_left, value_, partner), kind_);
}

std::string NumberItem::to_display_text(const CalcEngine& engine, const CalcSession&) const {
  // The fraction is dropped and the range clamped first: 10.9 prints as 0xA, -1 as 0xFFFFFFFF and
  // 3000000000 as 0x7FFFFFFF.
  const auto bits = static_cast<uint32_t>(as_int32(value_));  // prefixed kinds show two's complement
  switch (kind_) {
    case NumberKind::Decimal: {
      const DisplayFormat& f = engine.number_format;
      return format_number(value_, engine.thousand_separator, engine.decimal_separator, f.decimal_digits,
                           f.remove_fract_if_zero, f.use_fract_rounding);
    }
    case NumberKind::Octal:
      return fmt::format("0o{:o}", bits);
    case NumberKind::Hexadecimal:
      return fmt::format("0x{:X}", bits);
    case NumberKind::Binary:
      return fmt::format("0b{:b}", bits);
    case NumberKind::Raw:
      return std::to_string(as_int32(value_));
  }
  // Reached only if kind_ holds a value outside the cases above.
  return {};
}

std::string PercentItem::fmt_debug() const { return DebugTuple("PercentItem").field(debug_f64(value_)).finish(); }

ItemRef PercentItem::apply_unary(bool negate) const { return std::make_shared<PercentItem>(negate ? -value_ : value_); }

bool PercentItem::equals_value(const RawValue& other) const { return equals_number(value_, other); }

TokenValue PercentItem::to_token_value() const { return TokenValue::Percent{value_}; }

double PercentItem::operand_value(const CalcItem& other) const {
  if (item_cast<PercentItem>(other)) return value_;
  // A value of 15 beside 80 stands for 80 / 100 * 15 = 12.
  return finite_or_zero(other.raw_number() / 100) * value_;
}

ItemRef PercentItem::apply_binary(const CalcEngine&, bool on_left, const CalcItem& other, Operation operation) const {
  // A null result tells the caller that this item cannot compute the pair.
  if (!item_cast<PercentItem>(other)) return nullptr;
  return std::make_shared<PercentItem>(apply_ordered(operation, on_left, value_, other.raw_number()));
}

std::string PercentItem::to_display_text(const CalcEngine& engine, const CalcSession&) const {
  const DisplayFormat& f = engine.percent_format;
  return "%" + format_number(value_, engine.thousand_separator, engine.decimal_separator, f.decimal_digits,
                             f.remove_fract_if_zero, f.use_fract_rounding);
}

}  // namespace tallivore
