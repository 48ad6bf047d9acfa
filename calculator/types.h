// The calculator's shared records: a line's tokens and their values, the
// slots of rule patterns, the parsed expression tree, variables, currencies,
// zone offsets and units. Records are held through shared handles; the
// whole calculator runs on one thread at a time, so a token's value and
// status and a variable's expression are replaced in place while shared.
//
// Beside the records stand the operations every stage relies on: the
// upper-case type tags, the display text of a value, whether a value or an
// expression fits a pattern slot, the equality of tokens, and the key a
// variable is stored under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "calculator/calendar.h"

namespace tallivore {

class CalcItem;
struct AstNode;
struct PatternField;
struct TokenInfo;
struct TokenValue;
struct VariableInfo;

// One currency; ordered and keyed by `code` where currencies are ordered.
struct CurrencyInfo {
  std::string code;
  std::string symbol;
  std::string thousands_separator;
  std::string decimal_separator;
  bool symbol_on_left = false;
  bool space_between_amount_and_symbol = false;
  uint8_t decimal_digits = 0;

  bool operator==(const CurrencyInfo&) const = default;
};

// The zone a time or date is shown in: its name and minutes east of UTC.
struct TimeOffset {
  std::string name;
  int32_t offset = 0;

  bool operator==(const TimeOffset&) const = default;
};

using TokenInfoRef = std::shared_ptr<TokenInfo>;
using TokenPattern = std::vector<TokenInfoRef>;  // one pre-tokenized pattern text

// One unit of a unit group.
struct DynamicType {
  std::string group_name;
  size_t index = 0;  // the unit's place in its group, smallest unit 1
  std::string format;  // every "{value}" stands for the number
  std::vector<TokenPattern> parse;
  std::string upgrade_code;    // value in the next larger unit
  std::string downgrade_code;  // value in the next smaller unit
  std::vector<std::string> names;
  std::optional<uint8_t> decimal_digits;
  std::optional<bool> use_fract_rounding;
  std::optional<bool> remove_fract_if_zero;
};

enum class NumberKind : uint8_t { Decimal, Octal, Hexadecimal, Binary, Raw };
enum class TokenStatus : uint8_t { Active, Removed };

std::string_view number_kind_name(NumberKind kind);

// One slot of a rule or unit pattern, "{KIND:name}" or "{KIND:name:extra}".
struct PatternField {
  template <int Tag>
  struct Named {
    std::string name;
  };
  struct Text {
    std::string name;
    std::optional<std::string> word;  // the fixed word the slot demands
  };
  using DateTime = Named<1>;
  using Date = Named<2>;
  using Time = Named<3>;
  using Money = Named<4>;
  using Percent = Named<5>;
  using Number = Named<6>;
  struct Group {
    std::string name;
    std::vector<std::string> words;  // the configuration's word group
  };
  struct TypeGroup {
    std::vector<std::string> tags;
    std::string name;
  };
  using Month = Named<9>;
  using Duration = Named<10>;
  using Timezone = Named<11>;
  struct DynamicType {
    std::string name;
    std::optional<std::string> group;  // the unit group the value must belong to
  };

  using Variant = std::variant<Text, DateTime, Date, Time, Money, Percent, Number, Group, TypeGroup,
                               Month, Duration, Timezone, DynamicType>;
  Variant data;

  template <class T>
    requires std::is_constructible_v<Variant, T> && (!std::is_same_v<std::remove_cvref_t<T>, PatternField>)
  PatternField(T slot) : data(std::move(slot)) {}  // every slot kind converts

  std::string_view type_tag() const;
  // The name a matched token is filed under.
  const std::string& name() const;
  std::string debug() const;
};

using PatternFieldRef = std::shared_ptr<PatternField>;
using CurrencyRef = std::shared_ptr<CurrencyInfo>;
using DynamicTypeRef = std::shared_ptr<DynamicType>;
using VariableRef = std::shared_ptr<VariableInfo>;
using ItemRef = std::shared_ptr<const CalcItem>;
using AstNodeRef = std::shared_ptr<AstNode>;

// The value of a token.
struct TokenValue {
  struct Number {
    double value = 0;
    NumberKind kind = NumberKind::Decimal;
  };
  struct Text {
    std::string text;
  };
  struct Time {
    CalendarDateTime instant;  // UTC
    TimeOffset zone;
  };
  struct Date {
    CalendarDate date;  // as shown, not shifted
    TimeOffset zone;
  };
  struct DateTime {
    CalendarDateTime instant;  // UTC
    TimeOffset zone;
  };
  struct Operator {
    char32_t character = 0;
  };
  struct Field {
    PatternFieldRef field;
  };
  struct Percent {
    double value = 0;  // 12.5 means 12.5 %
  };
  struct DynamicType {
    double value = 0;
    DynamicTypeRef unit;
  };
  struct Money {
    double amount = 0;
    CurrencyRef currency;
  };
  struct Variable {
    VariableRef variable;
  };
  struct Month {
    uint32_t month = 0;  // 1 to 12
  };
  struct Duration {
    SignedDuration duration;
  };
  struct Timezone {
    std::string name;
    int32_t offset = 0;  // minutes east of UTC
  };

  using Variant = std::variant<Number, Text, Time, Date, DateTime, Operator, Field, Percent, DynamicType,
                               Money, Variable, Month, Duration, Timezone>;
  Variant data;

  template <class T>
    requires std::is_constructible_v<Variant, T> && (!std::is_same_v<std::remove_cvref_t<T>, TokenValue>)
  TokenValue(T value) : data(std::move(value)) {}  // every payload converts

  template <class T>
  const T* get() const {
    return std::get_if<T>(&data);
  }

  // "NUMBER", "TEXT", "TIME", "DATE", "DATE_TIME", "OPERATOR", "FIELD",
  // "PERCENT", "DYNAMIC_TYPE", "MONEY", "VARIABLE", "MONTH", "DURATION",
  // "TIMEZONE".
  std::string_view type_tag() const;
  // The text a value shows as (3, 12.5%, 14:30:00 UTC, PT90S, EST -300...).
  std::string to_text() const;
  // Whether the value fits the slot.
  bool matches_field(const PatternField& field) const;
  std::string debug() const;
};

using TokenValueRef = std::shared_ptr<TokenValue>;

// One token of a line; `start` and `end` are byte offsets into the line.
struct TokenInfo {
  size_t start = 0;
  size_t end = 0;
  std::optional<TokenValue> token_type;  // absent for comments and white space
  std::string original_text;
  TokenStatus status = TokenStatus::Active;

  // Does the token equal a value (status not considered)?
  bool equals_value(const TokenValue& other) const;
  // Do two active tokens with values match? Two months never do.
  bool equals(const TokenInfo& other) const;
  // Does this pattern token match an expression?
  bool equals_ast(const AstNode& node) const;
  // The slot name of a Field token; none for other tokens.
  std::optional<std::string> field_name() const;
  std::string debug() const;
};

// A node of a parsed line.
struct AstNode {
  struct None {};
  struct Field {
    PatternFieldRef field;
  };
  struct Item {
    ItemRef item;
  };
  struct Month {
    uint32_t month = 0;
  };
  struct Binary {
    AstNodeRef left;
    char32_t op = 0;
    AstNodeRef right;
  };
  struct PrefixUnary {
    char32_t op = 0;
    AstNodeRef operand;
  };
  struct Assignment {
    VariableRef variable;
    AstNodeRef expression;
  };
  struct Symbol {
    std::string text;
  };
  struct Variable {
    VariableRef variable;
  };

  using Variant = std::variant<None, Field, Item, Month, Binary, PrefixUnary, Assignment, Symbol, Variable>;
  Variant data;

  AstNode() : data(None{}) {}
  template <class T>
    requires std::is_constructible_v<Variant, T> && (!std::is_same_v<std::remove_cvref_t<T>, AstNode>)
  AstNode(T node) : data(std::move(node)) {}  // every node kind converts
  AstNode(const AstNode&) = default;
  AstNode(AstNode&&) = default;
  AstNode& operator=(const AstNode&) = default;
  AstNode& operator=(AstNode&&) = default;
  // Releases the subtrees it alone holds one node at a time: a line of many
  // terms parses into a chain as deep as it is long.
  ~AstNode();

  template <class T>
  const T* get() const {
    return std::get_if<T>(&data);
  }

  // "NONE", "BINARY", "ASSIGNMENT", "SYMBOL", "MONTH"; a field's or item's
  // own tag; a prefix operation's operand's tag; a variable's value's tag
  // ("NONE" while it has none). Tags are static texts.
  std::string_view type_tag() const;
  // Whether the expression fits the slot.
  bool matches_field(const PatternField& field) const;
  std::string debug() const;
};

// A variable of a session: the values of its name's tokens and the
// expression assigned to it.
struct VariableInfo {
  std::vector<TokenValueRef> tokens;
  AstNodeRef data;

  // Equal when their variable keys are.
  bool equals(const VariableInfo& other) const;
  std::string debug() const;
};

// The key a variable is stored under: each name token's display text
// lower-cased, joined without separator.
std::string variable_key(const std::vector<TokenValueRef>& tokens);

}  // namespace tallivore
