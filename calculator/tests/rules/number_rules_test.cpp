/*
 * Checks three rules that change how a value is expressed: one picks the notation of a number, one
 * moves a value to another unit, and one drops the word left beside an amount. Each case passes
 * named fields to a rule and compares the text of the value or the error.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {

class NumberRules : public ::testing::Test, protected testing::RuleFixture {
 protected:
  // The group and index must exist in the engine's tables; index 2 of metric-length is the
  // centimetre used below.
  TokenValue unit_value(double value, const std::string& group, size_t index) const {
    return TokenValue::DynamicType{value, engine.types.at(group).at(index)};
  }
};

TEST_F(NumberRules, NotationWordsChooseTheKindOfTheRoundedNumber) {
  // Halves round away from zero: 255.5 gives 256 and -2.5 gives -3. The expected text shows
  // decimal digits whatever the kind. An unknown word, such as "Hex" with a capital, has its own
  // error; a missing field or one of the wrong kind gives the other.
  check({
      {number_type_convert, {{"number", number(255.5)}, {"type", text("hex")}}, "NUMBER 256 Hexadecimal"},
      {number_type_convert, {{"number", number(-2.5)}, {"type", text("hexadecimal")}}, "NUMBER -3 Hexadecimal"},
      {number_type_convert, {{"number", number(8.4)}, {"type", text("octal")}}, "NUMBER 8 Octal"},
      {number_type_convert, {{"number", number(5)}, {"type", text("binary")}}, "NUMBER 5 Binary"},
      {number_type_convert, {{"number", number(255, NumberKind::Hexadecimal)}, {"type", text("decimal")}},
       "NUMBER 255 Decimal"},
      {number_type_convert, {{"number", number(255)}, {"type", text("Hex")}}, "error: Target number type not valid"},
      {number_type_convert, {{"number", number(255)}, {"type", text("roman")}}, "error: Target number type not valid"},
      {number_type_convert, {{"number", number(255)}}, "error: Number type not valid"},
      {number_type_convert, {{"number", percent(255)}, {"type", text("hex")}}, "error: Number type not valid"},
      {number_type_convert, {{"number", number(255)}, {"type", number(16)}}, "error: Number type not valid"},
  });
}

// 12 centimetres is 120 millimetres. A unit from another group gives the same error as an unknown
// word, a plain number or a missing field.
TEST_F(NumberRules, UnitValuesMoveToTheNamedUnit) {
  // metric-length: 1 millimetre, 2 centimetre, ...; memory units are a
  // group of their own.
  check({
      {dynamic_type_convert, {{"source", unit_value(12, "metric-length", 2)}, {"type", text("mm")}},
       "DYNAMIC_TYPE 120 Millimeter"},
      {dynamic_type_convert, {{"source", unit_value(12, "metric-length", 2)}, {"type", text("parsec")}},
       "error: Dynamic type not valid"},
      {dynamic_type_convert, {{"source", unit_value(12, "metric-length", 2)}, {"type", text("mb")}},
       "error: Dynamic type not valid"},
      {dynamic_type_convert, {{"source", number(12)}, {"type", text("mm")}}, "error: Dynamic type not valid"},
      {dynamic_type_convert, {{"source", unit_value(12, "metric-length", 2)}}, "error: Dynamic type not valid"},
  });
}

TEST_F(NumberRules, DivisionCleanupKeepsTheAmountAndDropsTheWord) {
  // The text field must be present but need not be a time word: "x" passes too. The amount keeps
  // its kind and currency. A variable gives way to the value it holds, and one set up without a
  // value is refused.
  check({
      {division_cleanup, {{"data", money(30, "usd")}, {"text", text("month")}}, "MONEY 30 USD"},
      {division_cleanup, {{"data", number(7, NumberKind::Octal)}, {"text", text("day")}}, "NUMBER 7 Octal"},
      {division_cleanup, {{"data", percent(4)}, {"text", text("year")}}, "PERCENT 4%"},
      {division_cleanup, {{"data", variable(duration(60), item_type::kDuration, "DURATION")}, {"text", text("x")}},
       "DURATION PT60S"},
      {division_cleanup, {{"data", text("a")}, {"text", text("month")}}, "error: Data type not valid"},
      {division_cleanup, {{"data", TokenValue::Variable{testing::variable_holding({"v"})}}, {"text", text("x")}},
       "error: Data type not valid"},
      {division_cleanup, {{"data", number(3)}}, "error: Data type not valid"},
  });
}

}  // namespace
}  // namespace tallivore
