// The interface of every value the calculator computes: numbers,
// percentages, money, times, dates, date-times, durations and unit values.
// Items are immutable and shared; operations make new items. An operation
// that a kind cannot perform answers nothing (a null handle), which the
// evaluator reports as an unknown calculation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "calculator/calendar.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;
struct CalcSession;

// A constant identity per concrete item type: two items are of the same kind
// exactly when their identities are equal.
struct ItemTypeId {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const ItemTypeId&) const = default;
};

namespace item_type {
inline constexpr ItemTypeId kNumber{0x6e1f0b5d2a934c71, 0x9d3e4f1a7b2c8e05};
inline constexpr ItemTypeId kPercent{0x2c7a91e43f5b4d08, 0xa61b3c9e0d4f7a12};
inline constexpr ItemTypeId kMoney{0x83d45f2b1e6c4a9f, 0x4b7e2a10c9d35f68};
inline constexpr ItemTypeId kTime{0x1a9e7c3d5b2f4e80, 0xc4d81f6a2e3b9075};
inline constexpr ItemTypeId kDate{0xf04b2d6e8a1c4375, 0x3e9a5c7b1d0f2468};
inline constexpr ItemTypeId kDateTime{0x5d7c3a1e9f2b4068, 0x87f1e3d5c9a0b24e};
inline constexpr ItemTypeId kDuration{0xb8e2f4a6c0d14793, 0x1c5e7a9b3d2f8064};
inline constexpr ItemTypeId kDynamicType{0x47a1c3e5f7092b6d, 0xe0d2b4f6a8c13579};
}  // namespace item_type

// Arithmetic operation codes.
enum class Operation : uint8_t { Add = 0, Divide = 1, Multiply = 2, Subtract = 3 };

// The raw values a pattern token offers an item to compare with
// (`CalcItem::equals_value`): a number (of a number or a percent token), a
// duration, an instant with its zone, a date with its zone, an amount with
// its currency, a zone name with its offset, a value with its unit.
struct InstantInZone {
  CalendarDateTime instant;
  TimeOffset zone;
};
struct DateInZone {
  CalendarDate date;
  TimeOffset zone;
};
struct AmountInCurrency {
  double amount = 0;
  CurrencyRef currency;
};
struct NamedOffset {
  std::string name;
  int32_t offset = 0;
};
struct ValueInUnit {
  double value = 0;
  DynamicTypeRef unit;
};
using RawValue = std::variant<double, SignedDuration, InstantInZone, DateInZone, AmountInCurrency, NamedOffset,
                              ValueInUnit>;

class CalcItem {
 public:
  virtual ~CalcItem() = default;

  // The debug name followed by the fields in parentheses.
  virtual std::string fmt_debug() const = 0;
  // The negated value when `negate` is set (numbers, percentages, money,
  // unit values); calendar items and durations return an unchanged copy.
  virtual ItemRef apply_unary(bool negate) const = 0;
  // Whether the item equals the raw value of a token; a value of another
  // type is never equal.
  virtual bool equals_value(const RawValue& other) const = 0;
  virtual TokenValue to_token_value() const = 0;
  // The number this item stands for when combined with `other`.
  virtual double operand_value(const CalcItem& other) const = 0;
  virtual double raw_number() const = 0;
  // "NUMBER", "PERCENT", "MONEY", "TIME", "DATE", "DATE_TIME", "DURATION",
  // "DYNAMIC_TYPE": static texts.
  virtual std::string_view type_tag() const = 0;
  virtual ItemTypeId item_type_id() const = 0;
  // This item combined with `other`; `on_left` tells whether this item is
  // the left operand. Nothing when the kinds cannot combine so.
  virtual ItemRef apply_binary(const CalcEngine& engine, bool on_left, const CalcItem& other,
                               Operation operation) const = 0;
  // The line's output text for the item.
  virtual std::string to_display_text(const CalcEngine& engine, const CalcSession& session) const = 0;
};

// The item as its concrete type `T` (which names its identity kTypeId), or
// null when it is of another kind.
template <class T>
const T* item_cast(const CalcItem& item) {
  return item.item_type_id() == T::kTypeId ? static_cast<const T*>(&item) : nullptr;
}

}  // namespace tallivore
