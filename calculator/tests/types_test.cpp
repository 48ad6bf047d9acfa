/*
 * Pins down how token values, pattern slots and expressions turn into text and how they compare
 * with one another. The helpers build values, tokens and expressions directly, so no line is
 * tokenized and no engine runs. Fake items stand in for calculated values: an expression answers
 * for the tag, kind and value its item reports. The tests then go through the comparisons in turn:
 * a value or expression against a slot, a token against a value or another token, and a pattern
 * token against an expression. Each test builds its own data, so their order does not matter.
 */
#include "calculator/types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "calculator/item.h"

namespace tallivore {
namespace {

using namespace std::chrono_literals;
using V = TokenValue;
using F = PatternField;

// Only the code, the symbol and its side vary; the rest is the same for each currency made here.
// Every call makes a new object, so two currencies with the same code never share a pointer, and
// money that compares equal across two calls cannot have done so by address.
CurrencyRef currency(std::string code, std::string symbol, bool left) {
  return std::make_shared<CurrencyInfo>(CurrencyInfo{std::move(code), std::move(symbol), ".", ",", left, true, 2});
}

// `seconds` counts from midnight UTC, not from local midnight: 23 * 3600 + 30 * 60 is 23:30 UTC,
// which a value in a zone 60 minutes ahead shows as 00:30.
CalendarDateTime at(int y, unsigned m, unsigned d, uint32_t seconds) {
  return CalendarDateTime{std::chrono::year{y} / m / d, seconds, 0};
}

// The span 0 to 1 and the empty original text are fixed, so tests that compare tokens vary only
// value and status. The debug text test spells out these same fixed members.
TokenInfo token(TokenValue value, TokenStatus status = TokenStatus::Active) {
  return TokenInfo{0, 1, std::move(value), "", status};
}

// An item whose kind and answers a test chooses.
class FakeItem final : public CalcItem {
 public:
  // Tag, kind and value are set independently and nothing checks that they agree. That allows an
  // item whose tag says unit value while its kind says number.
  FakeItem(std::string_view tag, ItemTypeId id, TokenValue value) : tag_(tag), id_(id), value_(std::move(value)) {}
  std::string fmt_debug() const override { return "FakeItem"; }
  ItemRef apply_unary(bool) const override { return nullptr; }
  // True only when the raw value holds a double and the item's own value is a Number equal to it.
  // An item built around a unit value therefore refuses everything, and a Number item refuses a
  // duration.
  bool equals_value(const RawValue& other) const override {
    const auto* number = std::get_if<double>(&other);
    const auto* own = value_.get<V::Number>();
    return number && own && *number == own->value;
  }
  // A slot that names a unit group has to get the group from here, as no other answer of this item
  // carries it.
  TokenValue to_token_value() const override { return value_; }
  double operand_value(const CalcItem&) const override { return 0; }
  double raw_number() const override { return 0; }
  std::string_view type_tag() const override { return tag_; }
  ItemTypeId item_type_id() const override { return id_; }
  ItemRef apply_binary(const CalcEngine&, bool, const CalcItem&, Operation) const override { return nullptr; }
  std::string to_display_text(const CalcEngine&, const CalcSession&) const override { return ""; }

 private:
  // A view, not a copy: the text passed in must outlive the item. The tests pass string literals,
  // which do.
  std::string_view tag_;
  ItemTypeId id_;
  TokenValue value_;
};

AstNode item_node(std::string_view tag, ItemTypeId id, TokenValue value) {
  return AstNode(AstNode::Item{std::make_shared<FakeItem>(tag, id, std::move(value))});
}

// Sets just the two members the tests depend on: the group name, which slots are compared with,
// and the format, which display text is made from. The others keep their defaults.
DynamicTypeRef unit(std::string group, std::string format) {
  auto u = std::make_shared<DynamicType>();
  u->group_name = std::move(group);
  u->format = std::move(format);
  return u;
}

// Times are held in UTC and moved by the zone's offset in minutes when shown, and the date moves
// with them. 23:30:05 on 5 March with CET +60 shows as 00:30:05 on 6 March; 00:30 on 1 March 2024
// with EST -300 shows as 19:30 on 29 February, that year being a leap year. A plain Time shows no
// date, so there the change of day is invisible.
TEST(TokenValueText, EveryVariantShowsItsDisplayText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto euro = currency("EUR", "€", false);
  // Two tokens with capitals, expected as "mytotal": a variable shows its key, lowercased and
  // joined without a blank, not the words as typed.
  auto my_total = std::make_shared<VariableInfo>();
  my_total->tokens = {std::make_shared<TokenValue>(V::Text{"My"}), std::make_shared<TokenValue>(V::Text{"Total"})};
  // Plain numbers are written out in full even at 1e21, while the JSON text of money switches to
  // an exponent there, keeps ".0" on whole amounts and writes NaN as null. Durations split off
  // whole days and leave the rest in seconds: 90000 is 86400 + 3600, so P1DT3600S. Nanoseconds add
  // to the seconds even when these are negative: -2 s and 500,000,000 ns make -1.5 s, shown as
  // -PT1.500S. Fractions take three, six or nine digits.
  const struct {
    TokenValue value;
    std::string text;
  } cases[] = {
      {V::Number{3.0, NumberKind::Hexadecimal}, "3"},
      {V::Number{0.1}, "0.1"},
      {V::Number{1e21}, "1000000000000000000000"},
      {V::Number{-2.5}, "-2.5"},
      {V::Number{nan}, "NaN"},
      {V::Number{inf}, "inf"},
      {V::Number{-inf}, "-inf"},
      {V::Text{"abc"}, "abc"},
      {V::Time{at(2024, 3, 5, 23 * 3600 + 30 * 60), {"CET", 60}}, "00:30:00 CET"},
      {V::Time{at(2024, 3, 5, 14 * 3600 + 30 * 60), {"UTC", 0}}, "14:30:00 UTC"},
      {V::Date{std::chrono::year{2024} / 3 / 5, {"UTC", 0}}, "05/03/2024 UTC"},
      {V::DateTime{at(2024, 3, 5, 23 * 3600 + 30 * 60 + 5), {"CET", 60}}, "06/03/2024 00:30:05 CET"},
      {V::DateTime{at(2024, 3, 1, 30 * 60), {"EST", -300}}, "29/02/2024 19:30:00 EST"},
      {V::Operator{U'+'}, "+"},
      {V::Operator{U'×'}, "×"},
      {V::Field{std::make_shared<PatternField>(F::Number{"value"})}, "field"},
      {V::Percent{12.5}, "12.5%"},
      {V::DynamicType{1.5, unit("metric-length", "{value} Millimeter")}, "1.5 Millimeter"},
      {V::DynamicType{2, unit("memory", "{value}/{value}")}, "2/2"},
      {V::Money{12.5, euro}, R"({"code":"EUR","value":12.5,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{100, currency("USD", "$", true)}, R"({"code":"USD","value":100.0,"symbol":"$","is_symbol_on_left":true})"},
      {V::Money{1e21, euro}, R"({"code":"EUR","value":1e21,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{1e15, euro}, R"({"code":"EUR","value":1000000000000000.0,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{0.00001, euro}, R"({"code":"EUR","value":0.00001,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{-1.5e-7, euro}, R"({"code":"EUR","value":-1.5e-7,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{nan, euro}, R"({"code":"EUR","value":null,"symbol":"€","is_symbol_on_left":false})"},
      {V::Money{1, currency("X\"Y", "a\\b", false)}, R"({"code":"X\"Y","value":1.0,"symbol":"a\\b","is_symbol_on_left":false})"},
      {V::Variable{my_total}, "mytotal"},
      {V::Month{3}, "3"},
      {V::Duration{{0, 0}}, "PT0S"},
      {V::Duration{{90, 0}}, "PT90S"},
      {V::Duration{{86400, 0}}, "P1D"},
      {V::Duration{{172800, 0}}, "P2D"},
      {V::Duration{{86401, 0}}, "P1DT1S"},
      {V::Duration{{90000, 0}}, "P1DT3600S"},
      {V::Duration{{-2, 500'000'000}}, "-PT1.500S"},
      {V::Duration{{-86400, 0}}, "-P1D"},
      {V::Duration{{1, 1000}}, "PT1.000001S"},
      {V::Duration{{0, 1}}, "PT0.000000001S"},
      {V::Duration{{86400, 5'000'000}}, "P1DT0.005S"},
      {V::Timezone{"EST", -300}, "EST -300"},
  };
  // The table has no row names, so the debug text tells which value failed.
  for (const auto& c : cases) EXPECT_EQ(c.value.to_text(), c.text) << c.value.debug();
}

// Default-built values are enough, since a tag depends on the alternative held and not on its
// contents. Values and slots are separate variants with separate tags, and both have a DynamicType
// that must read DYNAMIC_TYPE.
TEST(TokenValueText, TypeTagsFollowVariantOrder) {
  EXPECT_EQ(TokenValue(V::Number{}).type_tag(), "NUMBER");
  EXPECT_EQ(TokenValue(V::DateTime{}).type_tag(), "DATE_TIME");
  EXPECT_EQ(TokenValue(V::DynamicType{}).type_tag(), "DYNAMIC_TYPE");
  EXPECT_EQ(TokenValue(V::Timezone{}).type_tag(), "TIMEZONE");
  EXPECT_EQ(PatternField(F::TypeGroup{{"NUMBER"}, "x"}).type_tag(), "TYPE_GROUP");
  EXPECT_EQ(PatternField(F::DynamicType{"x", std::nullopt}).type_tag(), "DYNAMIC_TYPE");
  EXPECT_EQ(PatternField(F::TypeGroup{{"NUMBER"}, "number"}).name(), "number");
}

// The key is the lowercased texts of the tokens run together, so where a name was split does not
// count: "My" + "Total" and "mytotal" give one key. Lowercasing must reach beyond ASCII, as "Ş"
// becomes "ş". No tokens give an empty key rather than an error.
TEST(VariableKey, IgnoresCaseAndTokenSplits) {
  auto key = [](std::vector<std::string> words) {
    std::vector<TokenValueRef> tokens;
    for (auto& w : words) tokens.push_back(std::make_shared<TokenValue>(V::Text{std::move(w)}));
    return variable_key(tokens);
  };
  EXPECT_EQ(key({"My", "Total"}), key({"my", "total"}));
  EXPECT_EQ(key({"My", "Total"}), key({"mytotal"}));
  EXPECT_EQ(key({"Şubat", "2"}), "şubat2");
  EXPECT_EQ(key({}), "");
  // Two separate objects without data: equality has to come from the key alone and must not need
  // an expression to look at.
  VariableInfo a{{std::make_shared<TokenValue>(V::Text{"A"})}, nullptr};
  VariableInfo b{{std::make_shared<TokenValue>(V::Text{"a"})}, nullptr};
  EXPECT_TRUE(a.equals(b));
}

// Words and unit group names fit regardless of case but only as a whole: "TO" fits "to", "too"
// does not. A Text slot without a word takes any text but no other kind, while a Group with no
// words takes nothing. A TypeGroup goes by the value's tag, so it can also name kinds such as
// OPERATOR or FIELD.
TEST(SlotFit, ValuesAgainstSlots) {
  const F to = F::Text{"type", "to"};
  const F any_text = F::Text{"type", std::nullopt};
  const F conversion = F::Group{"conversion", {"in", "into", "as", "to"}};
  const F number_or_money = F::TypeGroup{{"NUMBER", "MONEY"}, "number"};
  const F length = F::DynamicType{"source", "Metric-Length"};
  const auto money = V::Money{1, currency("EUR", "€", false)};
  // A slot used as a value has the tag FIELD. Although it would accept a number, it does not fit a
  // group of NUMBER and MONEY, only one that lists FIELD.
  const auto field = V::Field{std::make_shared<PatternField>(F::Number{"n"})};
  const struct {
    TokenValue value;
    F slot;
    bool fits;
  } cases[] = {
      {V::Text{"to"}, to, true},
      {V::Text{"To"}, to, true},
      {V::Text{"TO"}, to, true},
      {V::Text{"too"}, to, false},
      {V::Text{"anything"}, any_text, true},
      {V::Number{1}, any_text, false},
      {V::Text{"INTO"}, conversion, true},
      {V::Text{"onto"}, conversion, false},
      {V::Text{"in"}, F::Group{"empty", {}}, false},
      {V::Number{1}, number_or_money, true},
      {money, number_or_money, true},
      {V::Percent{1}, number_or_money, false},
      {field, number_or_money, false},
      {field, F::TypeGroup{{"FIELD"}, "f"}, true},
      {V::Operator{U'+'}, F::TypeGroup{{"OPERATOR"}, "op"}, true},
      {V::Operator{U'+'}, any_text, false},
      {V::DynamicType{1, unit("metric-length", "")}, length, true},
      {V::DynamicType{1, unit("memory", "")}, length, false},
      {V::DynamicType{1, unit("memory", "")}, F::DynamicType{"source", std::nullopt}, true},
      {V::Number{1}, F::DynamicType{"source", std::nullopt}, false},
      {V::Time{}, F::Time{"t"}, true},
      {V::DateTime{}, F::Time{"t"}, false},
      {V::Month{5}, F::Month{"m"}, true},
      {V::Duration{}, F::Duration{"d"}, true},
      {V::Timezone{"CET", 60}, F::Timezone{"z"}, true},
      {money, F::Money{"m"}, true},
      {V::Number{1}, F::Percent{"p"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.value.matches_field(c.slot), c.fits) << c.value.debug() << " in " << c.slot.debug();
}

// Expressions follow mostly the same rules as values, with differences that matter for patterns: a
// Group slot refuses a symbol, and a variable fits through the kind of its data only where the
// slot is a TypeGroup.
TEST(SlotFit, ExpressionsAgainstSlots) {
  const auto length_unit = V::DynamicType{1, unit("metric-length", "")};
  const AstNode number = item_node("NUMBER", item_type::kNumber, V::Number{2});
  const AstNode unit_value = item_node("DYNAMIC_TYPE", item_type::kDynamicType, length_unit);
  // Tagged like a unit value but of another kind: only the plain slot fits.
  const AstNode pretender = item_node("DYNAMIC_TYPE", item_type::kNumber, length_unit);
  // The variable holds a NUMBER item, so the two checks on it below differ only in the slot:
  // Number refuses the variable itself, TypeGroup looks at what it holds.
  auto variable = std::make_shared<VariableInfo>();
  variable->data = std::make_shared<AstNode>(number);
  const AstNode variable_node = AstNode::Variable{variable};

  EXPECT_TRUE(AstNode(AstNode::Symbol{"To"}).matches_field(F::Text{"t", "to"}));
  EXPECT_FALSE(AstNode(AstNode::Symbol{"onto"}).matches_field(F::Text{"t", "to"}));
  EXPECT_TRUE(AstNode(AstNode::Symbol{"x"}).matches_field(F::Text{"t", std::nullopt}));
  // The word is in the list and still does not fit; the Text token "INTO" does fit such a group in
  // the test above.
  EXPECT_FALSE(AstNode(AstNode::Symbol{"to"}).matches_field(F::Group{"g", {"to"}}));
  EXPECT_TRUE(number.matches_field(F::Number{"n"}));
  EXPECT_FALSE(number.matches_field(F::Percent{"p"}));
  EXPECT_FALSE(variable_node.matches_field(F::Number{"n"}));
  EXPECT_TRUE(variable_node.matches_field(F::TypeGroup{{"NUMBER"}, "n"}));
  EXPECT_TRUE(AstNode(AstNode::Month{4}).matches_field(F::Month{"m"}));
  // A slot with a group name needs the item kind of a unit value as well as the tag, and then
  // compares the group names without regard to case.
  EXPECT_TRUE(unit_value.matches_field(F::DynamicType{"s", "METRIC-length"}));
  EXPECT_FALSE(unit_value.matches_field(F::DynamicType{"s", "memory"}));
  EXPECT_TRUE(pretender.matches_field(F::DynamicType{"s", std::nullopt}));
  EXPECT_FALSE(pretender.matches_field(F::DynamicType{"s", "metric-length"}));
  EXPECT_EQ(AstNode().type_tag(), "NONE");
  // A sign in front does not change the kind: the tag is that of the operand.
  EXPECT_EQ(AstNode(AstNode::PrefixUnary{U'-', std::make_shared<AstNode>(number)}).type_tag(), "NUMBER");
}

// Equality looks at what a value means, not how it was written: 3 read as hexadecimal equals a
// decimal 3, and texts ignore case. Kinds never mix, so 3 is not 3%.
TEST(TokenEquality, ValuesOfOneKind) {
  const auto eur_a = currency("EUR", "€", false);
  const auto eur_b = currency("EUR", "EUR", true);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(token(V::Number{3, NumberKind::Hexadecimal}).equals_value(V::Number{3}));
  // Numbers compare exactly, without tolerance: in doubles 0.1 + 0.2 is 0.30000000000000004, which
  // is not 0.3.
  EXPECT_FALSE(token(V::Number{0.1 + 0.2}).equals_value(V::Number{0.3}));
  EXPECT_FALSE(token(V::Number{nan}).equals_value(V::Number{nan}));
  EXPECT_FALSE(token(V::Number{3}).equals_value(V::Percent{3}));
  EXPECT_TRUE(token(V::Text{"Euro"}).equals_value(V::Text{"EURO"}));
  // Same code and amount, but another symbol on the other side: only code and amount count.
  EXPECT_TRUE(token(V::Money{10, eur_a}).equals_value(V::Money{10, eur_b}));
  EXPECT_FALSE(token(V::Money{10, eur_a}).equals_value(V::Money{10, currency("USD", "$", true)}));
  EXPECT_TRUE(token(V::Date{std::chrono::year{2024} / 3 / 5, {"UTC", 0}})
                  .equals_value(V::Date{std::chrono::year{2024} / 3 / 5, {"UTC", 0}}));
  // The offsets agree and the zone names do not, which is enough to make the dates differ.
  EXPECT_FALSE(token(V::Date{std::chrono::year{2024} / 3 / 5, {"UTC", 0}})
                   .equals_value(V::Date{std::chrono::year{2024} / 3 / 5, {"GMT", 0}}));
  // Even identical times are unequal, so a time token cannot be found by comparing it with a time
  // value.
  EXPECT_FALSE(token(V::Time{at(2024, 1, 1, 0), {"UTC", 0}}).equals_value(V::Time{at(2024, 1, 1, 0), {"UTC", 0}}));
  EXPECT_TRUE(token(V::Duration{{90, 5}}).equals_value(V::Duration{{90, 5}}));
  EXPECT_TRUE(token(V::Timezone{"CET", 60}).equals_value(V::Timezone{"CET", 60}));
  // Zone names keep their case in comparisons, unlike texts.
  EXPECT_FALSE(token(V::Timezone{"CET", 60}).equals_value(V::Timezone{"cet", 60}));
  // A token without a value equals no value, and asking must not fail.
  EXPECT_FALSE(TokenInfo{}.equals_value(V::Number{1}));
}

// A slot matches a fitting value from either side, so callers need not know which side holds the
// pattern. Status counts only between tokens: `equals` is false if either one is Removed, whereas
// `equals_value` ignores status, so its callers must check that themselves.
TEST(TokenEquality, FieldsOnEitherSideAndStatus) {
  const auto number_slot = V::Field{std::make_shared<PatternField>(F::Number{"n"})};
  EXPECT_TRUE(token(number_slot).equals_value(V::Number{5}));
  EXPECT_TRUE(token(V::Number{5}).equals_value(number_slot));
  EXPECT_FALSE(token(V::Text{"five"}).equals_value(number_slot));

  EXPECT_TRUE(token(V::Number{5}).equals(token(V::Number{5})));
  EXPECT_FALSE(token(V::Number{5}, TokenStatus::Removed).equals(token(V::Number{5})));
  EXPECT_FALSE(token(V::Number{5}).equals(token(V::Number{5}, TokenStatus::Removed)));
  EXPECT_TRUE(token(V::Number{5}, TokenStatus::Removed).equals_value(V::Number{5}));
  // Two tokens without values are not equal to each other, although nothing tells them apart.
  EXPECT_FALSE(TokenInfo{}.equals(TokenInfo{}));
  // Months compare by number against a value, but never token to token.
  EXPECT_TRUE(token(V::Month{3}).equals_value(V::Month{3}));
  EXPECT_FALSE(token(V::Month{3}).equals(token(V::Month{3})));
  EXPECT_TRUE(token(number_slot).equals(token(V::Number{5})));
}

// A number token passes its value to the item, and the item decides: here 2 agrees and 3 does not.
// A slot token applies the slot rules instead, and a text matches only a symbol, ignoring case.
TEST(TokenEquality, PatternTokensAgainstExpressions) {
  const AstNode two = item_node("NUMBER", item_type::kNumber, V::Number{2});
  EXPECT_TRUE(token(V::Number{2}).equals_ast(two));
  EXPECT_FALSE(token(V::Number{3}).equals_ast(two));
  EXPECT_FALSE(token(V::Duration{{2, 0}}).equals_ast(two)) << "the item refuses a duration";
  EXPECT_TRUE(token(V::Field{std::make_shared<PatternField>(F::Number{"n"})}).equals_ast(two));
  EXPECT_TRUE(token(V::Text{"Of"}).equals_ast(AstNode::Symbol{"of"}));
  EXPECT_FALSE(token(V::Text{"of"}).equals_ast(two));
  // Months and operators match no expression, not even one that shows the same month or sign.
  EXPECT_FALSE(token(V::Month{2}).equals_ast(AstNode::Month{2}));
  EXPECT_FALSE(token(V::Operator{U'+'}).equals_ast(AstNode::Symbol{"+"}));
  EXPECT_FALSE(TokenInfo{}.equals_ast(two));
}

// Each pair differs in one part that equality must look at.
TEST(TokenEquality, EveryPartOfAValueCounts) {
  const auto usd = currency("USD", "$", true);
  auto total = std::make_shared<VariableInfo>();
  total->tokens = {std::make_shared<TokenValue>(V::Text{"total"})};
  auto tax = std::make_shared<VariableInfo>();
  tax->tokens = {std::make_shared<TokenValue>(V::Text{"tax"})};
  // A separate object with a capital letter: the row that expects equality holds only if variables
  // compare by key, not by address or spelling.
  auto total_again = std::make_shared<VariableInfo>();
  total_again->tokens = {std::make_shared<TokenValue>(V::Text{"Total"})};
  const auto day = std::chrono::year{2024} / 3 / 5;
  struct Case {
    const char* what;
    TokenValue a, b;
    bool equal;
  };
  const Case cases[] = {
      {"date, same zone", V::Date{day, {"UTC", 0}}, V::Date{day, {"UTC", 0}}, true},
      {"date, zone offset differs", V::Date{day, {"UTC", 0}}, V::Date{day, {"UTC", 60}}, false},
      {"date, day differs", V::Date{day, {"UTC", 0}}, V::Date{std::chrono::year{2024} / 3 / 6, {"UTC", 0}}, false},
      {"zone, offset differs", V::Timezone{"CET", 60}, V::Timezone{"CET", 120}, false},
      {"operator, same", V::Operator{U'+'}, V::Operator{U'+'}, true},
      {"operator, differs", V::Operator{U'+'}, V::Operator{U'-'}, false},
      {"variable, same key", V::Variable{total}, V::Variable{total_again}, true},
      {"variable, other key", V::Variable{total}, V::Variable{tax}, false},
      {"money, amount differs", V::Money{5, usd}, V::Money{6, usd}, false},
      {"money, same", V::Money{5, usd}, V::Money{5, currency("USD", "US$", false)}, true},
      {"duration, nanoseconds differ", V::Duration{{90, 5}}, V::Duration{{90, 6}}, false},
      {"duration, seconds differ", V::Duration{{90, 5}}, V::Duration{{91, 5}}, false},
  };
  // Each pair goes through `equals_value` and through `equals` in both directions, so a part
  // checked by one but missed by the other shows up. A month pair would not fit this table,
  // because the two methods answer differently for months.
  for (const Case& c : cases) {
    EXPECT_EQ(token(c.a).equals_value(c.b), c.equal) << c.what;
    EXPECT_EQ(token(c.a).equals(token(c.b)), c.equal) << c.what << " (token to token)";
    EXPECT_EQ(token(c.b).equals(token(c.a)), c.equal) << c.what << " (the other way)";
  }
}

// An item that says yes to every value, so only the token's kind decides.
class AgreeingItem final : public CalcItem {
 public:
  std::string fmt_debug() const override { return "AgreeingItem"; }
  ItemRef apply_unary(bool) const override { return nullptr; }
  bool equals_value(const RawValue&) const override { return true; }
  TokenValue to_token_value() const override { return V::Number{0}; }
  double operand_value(const CalcItem&) const override { return 0; }
  double raw_number() const override { return 0; }
  std::string_view type_tag() const override { return "NUMBER"; }
  ItemTypeId item_type_id() const override { return item_type::kNumber; }
  ItemRef apply_binary(const CalcEngine&, bool, const CalcItem&, Operation) const override { return nullptr; }
  std::string to_display_text(const CalcEngine&, const CalcSession&) const override { return ""; }
};

// Number, percent, duration and money tokens leave the answer to the item. The other kinds listed
// must be turned down before the item is asked, since this one would agree; a unit value is among
// them although it carries a number.
TEST(TokenEquality, OnlyValueTokensMatchItems) {
  const AstNode agreeing(AstNode::Item{std::make_shared<AgreeingItem>()});
  auto total = std::make_shared<VariableInfo>();
  total->tokens = {std::make_shared<TokenValue>(V::Text{"total"})};
  struct Case {
    const char* what;
    TokenValue token;
    bool matches;
  };
  const Case cases[] = {
      {"number", V::Number{7}, true},
      {"percent", V::Percent{7}, true},
      {"duration", V::Duration{{7, 0}}, true},
      {"money", V::Money{7, currency("USD", "$", true)}, true},
      {"operator", V::Operator{U'+'}, false},
      {"unit value", V::DynamicType{7, unit("length", "{value} m")}, false},
      {"variable", V::Variable{total}, false},
      {"date-time", V::DateTime{at(2024, 3, 5, 0), {"UTC", 0}}, false},
      {"month", V::Month{3}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(token(c.token).equals_ast(agreeing), c.matches) << c.what;
}

// Gives the slot's name, not what it accepts: a Text slot named "type" for the word "km" answers
// "type". Tokens holding another kind of value, or none, give no name.
TEST(TokenEquality, FieldNameOfSlotTokens) {
  EXPECT_EQ(token(V::Field{std::make_shared<PatternField>(F::TypeGroup{{"NUMBER"}, "part"})}).field_name(), "part");
  EXPECT_EQ(token(V::Field{std::make_shared<PatternField>(F::Text{"type", "km"})}).field_name(), "type");
  EXPECT_FALSE(token(V::Text{"part"}).field_name());
  EXPECT_FALSE(TokenInfo{}.field_name());
}

TEST(DebugText, RecordsShowNamesAndMembers) {
  // Debug text keeps the ".0" and names the number's kind, both of which the display text "3"
  // drops.
  EXPECT_EQ(TokenValue(V::Number{3, NumberKind::Decimal}).debug(), "Number(3.0, Decimal)");
  EXPECT_EQ(PatternField(F::Text{"type", "km"}).debug(), R"(Text("type", Some("km")))");
  EXPECT_EQ(token(V::Operator{U'+'}).debug(),
            R"(TokenInfo { start: 0, end: 1, token_type: Some(Operator('+')), original_text: "", status: Active })");
  // A variable whose data refers back to itself. Its debug text lists the tokens and leaves out
  // the data, which is what ends the recursion.
  auto self = std::make_shared<VariableInfo>();
  self->tokens = {std::make_shared<TokenValue>(V::Text{"a"})};
  self->data = std::make_shared<AstNode>(AstNode::Variable{self});  // a = a must not print forever
  EXPECT_EQ(AstNode(AstNode::Variable{self}).debug(), R"(Variable(VariableInfo { tokens: [Text("a")] }))");
  // The variable owns its data and the node in there owns the variable, so the reference counts
  // would never reach zero. Dropping the data breaks the cycle and lets both be freed.
  self->data.reset();
}

}  // namespace
}  // namespace tallivore
