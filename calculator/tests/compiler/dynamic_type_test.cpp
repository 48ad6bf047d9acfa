/*
 * Tests values that carry a unit from a group such as "metric-length" or "memory": arithmetic,
 * conversion, the formulas behind conversion, display and equality. Arithmetic brings the right
 * operand to the left one's unit first. Conversion looks for a unit by name, within the group or
 * across to a related one. Results are mostly compared as shown text, where the comma is the
 * decimal mark and the point groups thousands.
 */
#include "calculator/compiler/dynamic_type.h"

#include <gtest/gtest.h>

#include "calculator/compiler/formula.h"
#include "calculator/compiler/number_items.h"
#include "calculator/tests/compiler/item_fixture.h"

namespace tallivore {
namespace {

using Op = Operation;

class UnitItems : public ::testing::Test, public testing::ItemFixture {
 protected:
  // Within "metric-length" the cases use index 1 for millimetres, 2 for centimetres, 4 for metres
  // and 7 for a unit of 1,000 metres.
  ItemRef value(double v, const std::string& group, size_t index) {
    return std::make_shared<DynamicTypeItem>(v, unit(group, index));
  }
  std::string shown(const ItemRef& item) { return item ? item->to_display_text(engine, session) : "nothing"; }
  std::string converted(double v, const std::string& group, size_t index, const std::string& name) {
    auto result = convert_unit_value(engine, v, unit(group, index), name);
    if (!result) return "nothing";
    // The conversion returns the unit first and the number second, while the item takes them the
    // other way round.
    return DynamicTypeItem(result->second, result->first).to_display_text(engine, session);
  }
};

TEST_F(UnitItems, ArithmeticTakesTheLeftUnit) {
  struct Case {
    ItemRef left;
    ItemRef right;
    Op op;
    const char* expected;
  };
  // A unit divided by a unit of its group gives a plain number: 1,000 metres by 1 metre is
  // "1.000", one thousand. Division by zero gives 0 and keeps the unit. Units of unrelated groups
  // give nothing, and 1536 KB is not turned into a larger unit.
  const Case cases[] = {
      {value(1, "metric-length", 4), value(50, "metric-length", 2), Op::Add, "1,50 Meter"},
      {value(50, "metric-length", 2), value(1, "metric-length", 4), Op::Add, "150 Centimeter"},
      {value(1, "metric-length", 7), value(1, "metric-length", 4), Op::Divide, "1.000"},
      {value(10, "metric-length", 2), std::make_shared<NumberItem>(2), Op::Divide, "5 Centimeter"},
      {value(10, "metric-length", 2), std::make_shared<NumberItem>(0), Op::Divide, "0 Centimeter"},
      {value(10, "metric-length", 2), std::make_shared<PercentItem>(10), Op::Add, "11 Centimeter"},
      {value(10, "metric-length", 2), std::make_shared<PercentItem>(10), Op::Divide, "10"},
      {value(1, "metric-length", 4), value(1, "weight", 1), Op::Add, "nothing"},
      {value(1536, "memory", 2), std::make_shared<NumberItem>(1), Op::Multiply, "1.536KB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(c.left->apply_binary(engine, true, *c.right, c.op)), c.expected) << c.left->fmt_debug();
}

TEST_F(UnitItems, ConversionWithinAndAcrossGroups) {
  // Feet and centimetres belong to different groups, so this has to cross from one group to the
  // other.
  EXPECT_EQ(converted(1, "imperial-length", 2, "cm"), "30,48 Centimeter");
  EXPECT_EQ(converted(1, "imperial-length", 1, "mm"), "25,40 Millimeter");
  EXPECT_EQ(converted(25.4, "metric-length", 1, "in"), "1 Inch");
  EXPECT_EQ(converted(2, "memory", 2, "byte"), "2.048 Byte");
  EXPECT_EQ(converted(1, "metric-length", 7, "m"), "1.000 Meter");
  EXPECT_EQ(converted(12, "metric-length", 1, "cm"), "1,20 Centimeter");
  EXPECT_EQ(converted(3, "metric-length", 4, "meter"), "3 Meter");
  EXPECT_EQ(converted(1, "metric-length", 4, "gram"), "nothing");
  EXPECT_EQ(converted(1, "weight", 1, "kg"), "nothing");
}

TEST_F(UnitItems, FormulasReadAPointAsDecimalMarkWhateverTheEngineMarks) {
  // The engine's built-in marks read "25.4" as 254 in user text; the
  // conversion data must not be read that way.
  ASSERT_EQ(engine.thousand_separator, ".");
  EXPECT_DOUBLE_EQ(*evaluate_formula(engine, fill_formula("{value} * 25.4", 2)), 50.8);
  EXPECT_DOUBLE_EQ(*evaluate_formula(engine, fill_formula("{value} / 10", -0.5)), -0.05);
  // At 1e21 the added 1 is lost in a double's rounding; what counts is that so large a number,
  // once written into the formula, is read back unchanged.
  EXPECT_DOUBLE_EQ(*evaluate_formula(engine, fill_formula("({value} + 1) * 2", 1e21)), 2e21 + 2);
  // Each placeholder is filled, and 1000 is written without a group mark, which would be read as a
  // decimal point here.
  EXPECT_EQ(fill_formula("{value} * {value}", 1000), "1000 * 1000");
  EXPECT_FALSE(evaluate_formula(engine, "").has_value());
  EXPECT_EQ(evaluate_formula(engine, "abc").error(), "Number not found");
  EXPECT_EQ(evaluate_formula(engine, "2 *").error(), "No more token");
}

TEST_F(UnitItems, DisplaySettingsOfTheUnitAndEquality) {
  // A copy, so that the changed settings do not reach the unit other items share.
  auto precise = std::make_shared<DynamicType>(*unit("metric-length", 4));
  precise->decimal_digits = 3;
  precise->remove_fract_if_zero = false;
  // This is two with three decimals, not two thousand.
  EXPECT_EQ(DynamicTypeItem(2, precise).to_display_text(engine, session), "2,000 Meter");
  const DynamicTypeItem meter(1.5, unit("metric-length", 4));
  EXPECT_TRUE(meter.equals_value(RawValue(ValueInUnit{1.5, unit("metric-length", 4)})));
  // Units are compared by content: a separate but equal copy matches, while `precise`, which
  // differs only in its display settings, does not.
  EXPECT_TRUE(meter.equals_value(RawValue(ValueInUnit{1.5, std::make_shared<DynamicType>(*unit("metric-length", 4))})));
  EXPECT_FALSE(meter.equals_value(RawValue(ValueInUnit{1.5, precise})));
  EXPECT_FALSE(meter.equals_value(RawValue(1.5)));
  EXPECT_DOUBLE_EQ(meter.apply_unary(true)->raw_number(), -1.5);
}

}  // namespace
}  // namespace tallivore
