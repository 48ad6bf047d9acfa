/*
 * Checks how numbers, percentages and money combine, compare, change sign and print, with
 * durations as an occasional partner. The tests build items with small makers, ask one item for
 * its result with the other, and mostly compare display text; for pairs the type tag is put in
 * front, so a wrong type fails as well as a wrong value. Rates, marks and language come from the
 * shared fixture, which gtest builds anew for each test, so a test may change the engine's marks
 * without affecting the next.
 */
#include "calculator/compiler/number_items.h"

#include <gtest/gtest.h>

#include <functional>

#include "calculator/compiler/duration_item.h"
#include "calculator/compiler/money_item.h"
#include "calculator/tests/compiler/item_fixture.h"

namespace tallivore {
namespace {

using Op = Operation;

// The leading colons matter: inside this namespace, testing:: means tallivore::testing, while
// gtest lives in ::testing.
class NumericItems : public ::testing::Test, public testing::ItemFixture {
 protected:
  ItemRef number(double v, NumberKind kind = NumberKind::Decimal) { return std::make_shared<NumberItem>(v, kind); }
  ItemRef percent(double v) { return std::make_shared<PercentItem>(v); }
  ItemRef money(double v, const CurrencyRef& c) { return std::make_shared<MoneyItem>(v, c); }
  ItemRef duration(int64_t s) { return std::make_shared<DurationItem>(SignedDuration{s, 0}); }

  // The display text of left op right, "nothing" when they do not combine.
  std::string combine(const ItemRef& left, const ItemRef& right, Op op) {
    // The flag true says that the receiver is the left operand. A null result means the pair has
    // no meaning under this operator, so it is checked before the tag is read.
    ItemRef result = left->apply_binary(engine, true, *right, op);
    if (!result) return "nothing";
    return std::string(result->type_tag()) + " " + result->to_display_text(engine, session);
  }
};

// A percentage on the right of a sum is a share of the left side: 100 + %10 is 100 + 10 = 110, and
// 2 + %10 is 2.20. Under multiply and divide its bare figure counts, so 100 * %10 is 1000.
// Division by zero gives 0, not infinity or NaN.
TEST_F(NumericItems, PairTable) {
  struct Case {
    ItemRef left;
    ItemRef right;
    Op op;
    const char* expected;
  };
  // The left item decides the result's currency: 10 USD are 5 EUR, so 10 EUR minus 10 USD is 5
  // EUR, and dividing them gives the plain number 2. Pounds have no rate, and adding them leaves
  // the left amount as it was. Money times a duration is an hourly price: 7200 seconds are 2
  // hours, so $10 becomes $20.
  const Case cases[] = {
      {number(7), number(2), Op::Add, "NUMBER 9"},
      {number(7), number(2), Op::Subtract, "NUMBER 5"},
      {number(7), number(2), Op::Multiply, "NUMBER 14"},
      {number(7), number(2), Op::Divide, "NUMBER 3,50"},
      {number(7), number(0), Op::Divide, "NUMBER 0"},
      {number(0), number(0), Op::Divide, "NUMBER 0"},
      {number(100), percent(10), Op::Add, "NUMBER 110"},
      {number(100), percent(10), Op::Subtract, "NUMBER 90"},
      {number(100), percent(10), Op::Multiply, "NUMBER 1.000"},
      {number(100), percent(10), Op::Divide, "NUMBER 10"},
      {number(2), percent(10), Op::Add, "NUMBER 2,20"},
      {percent(10), percent(5), Op::Add, "PERCENT %15"},
      {percent(10), percent(5), Op::Multiply, "PERCENT %50"},
      {percent(10), percent(0), Op::Divide, "PERCENT %0"},
      {percent(10), number(2), Op::Add, "nothing"},
      {percent(10), money(2, usd), Op::Add, "nothing"},
      {money(10, eur), money(10, usd), Op::Add, "MONEY 15,00 €"},
      {money(10, eur), money(10, usd), Op::Subtract, "MONEY 5,00 €"},
      {money(10, eur), money(10, usd), Op::Divide, "NUMBER 2"},
      {money(10, eur), money(10, gbp), Op::Add, "MONEY 10,00 €"},
      {money(10, usd), number(3), Op::Multiply, "MONEY $30,00"},
      {money(5, usd), number(0), Op::Divide, "MONEY $0,00"},
      {money(200, usd), percent(10), Op::Subtract, "MONEY $180,00"},
      {money(10, usd), duration(7200), Op::Multiply, "MONEY $20,00"},
      {number(1), money(1, usd), Op::Add, "nothing"},
      {number(1), duration(60), Op::Add, "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combine(c.left, c.right, c.op), c.expected) << c.left->fmt_debug() << " " << int(c.op) << " "
                                                           << c.right->fmt_debug();
  }
}

// With the flag false the receiver stands on the right, so the order must be turned round for
// subtract and divide; otherwise the first result would be -7.
TEST_F(NumericItems, RightHandSideExchangesOperands) {
  // 10 - 3 asked of the 3 (the right operand).
  EXPECT_EQ(number(3)->apply_binary(engine, false, *number(10), Op::Subtract)->raw_number(), 7);
  // 20 / 4 is 5, where the unturned order would give 0.2.
  EXPECT_EQ(money(4, usd)->apply_binary(engine, false, *number(20), Op::Divide)->raw_number(), 5);
}

TEST_F(NumericItems, NumberKindsPrintInTheirOwnNotation) {
  struct Case {
    double value;
    NumberKind kind;
    const char* expected;
  };
  // The non-decimal kinds go through a signed 32-bit integer: fractions are cut toward zero, so
  // -3.9 gives -3, values too large stop at 2147483647, and -1 shows as the bit pattern
  // 0xFFFFFFFF.
  const Case cases[] = {
      {255, NumberKind::Hexadecimal, "0xFF"}, {8, NumberKind::Octal, "0o10"},
      {5, NumberKind::Binary, "0b101"},       {-1, NumberKind::Hexadecimal, "0xFFFFFFFF"},
      {3.9, NumberKind::Raw, "3"},            {-3.9, NumberKind::Raw, "-3"},
      {1e12, NumberKind::Raw, "2147483647"},  {1234.5, NumberKind::Decimal, "1.234,50"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.value, c.kind)->to_display_text(engine, session), c.expected);
  // The left number's kind survives: 0xFF + 1.
  EXPECT_EQ(combine(number(255, NumberKind::Hexadecimal), number(1), Op::Add), "NUMBER 0x100");
}

TEST_F(NumericItems, MoneyPrintsWithSymbolPlacementAndTheEngineMarks) {
  EXPECT_EQ(money(5, usd)->to_display_text(engine, session), "$5,00");
  EXPECT_EQ(money(1234.5, eur)->to_display_text(engine, session), "1.234,50 €");
  // The minus sign stays with the digits, after the symbol and its space.
  EXPECT_EQ(money(-2, gbp)->to_display_text(engine, session), "£ -2,00");
  EXPECT_EQ(percent(10.5)->to_display_text(engine, session), "%10,50");
  // The marks are read when printing, so items need no rebuilding after a change.
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  EXPECT_EQ(money(1234.5, eur)->to_display_text(engine, session), "1,234.50 €");
  EXPECT_EQ(number(5)->to_display_text(engine, session), "5");
}

TEST_F(NumericItems, EqualityWithinMachineEpsilon) {
  EXPECT_TRUE(number(0.3)->equals_value(RawValue(0.3)));
  EXPECT_TRUE(number(1.0)->equals_value(RawValue(1.0 + 1e-16)));
  EXPECT_FALSE(number(0.1 + 0.2)->equals_value(RawValue(0.31)));
  EXPECT_FALSE(number(1)->equals_value(RawValue(SignedDuration{1, 0})));
  EXPECT_TRUE(percent(12.5)->equals_value(RawValue(12.5)));
  // Same code but another symbol and layout: money compares the amount and the currency code, not
  // the record. A bare 3.0 is not equal to 3 EUR, since the kind of value must match too.
  auto other_eur = testing::make_currency("EUR", "E", true, false, 2);
  EXPECT_TRUE(money(3, eur)->equals_value(RawValue(AmountInCurrency{3, other_eur})));
  EXPECT_FALSE(money(3, eur)->equals_value(RawValue(AmountInCurrency{3, usd})));
  EXPECT_FALSE(money(3, eur)->equals_value(RawValue(3.0)));
}

TEST_F(NumericItems, OperandValuesAndUnaryMinus) {
  // The operand value depends on the partner: %10 beside 50 is worth 5, but beside another
  // percentage it is its own 10. Money beside money likewise returns its own amount, with no
  // conversion.
  EXPECT_DOUBLE_EQ(percent(10)->operand_value(*number(50)), 5);
  EXPECT_DOUBLE_EQ(percent(10)->operand_value(*percent(50)), 10);
  EXPECT_DOUBLE_EQ(money(3, usd)->operand_value(*number(2)), 6);
  EXPECT_DOUBLE_EQ(money(3, usd)->operand_value(*money(9, eur)), 3);
  // The octal kind survives the sign change, and -2 as 32 bits is 0o37777777776.
  EXPECT_EQ(number(2, NumberKind::Octal)->apply_unary(true)->to_display_text(engine, session), "0o37777777776");
  EXPECT_DOUBLE_EQ(money(3, usd)->apply_unary(true)->raw_number(), -3);
  EXPECT_DOUBLE_EQ(percent(3)->apply_unary(false)->raw_number(), 3);
}

}  // namespace
}  // namespace tallivore
