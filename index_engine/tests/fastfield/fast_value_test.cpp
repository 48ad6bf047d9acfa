/*
 * Checks the mapping from field values to the uint64_t forms that fast columns store, and the way
 * back for dates. Because the forms must sort like the values, a column's bounds can be compared
 * without knowing the type; the mapping keeps this promise within one kind, not between kinds.
 * Values that are not numbers or dates have no form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "index_engine/fastfield/fast_value.h"

namespace korvane {
namespace {

// Within each kind, the forms sort exactly as the values do; the inverse
// mappings give the values back.
TEST(FastValueTest, FormsKeepTheOrderOfEachKind) {
  // Each inner list must be in ascending order and of one kind, since the loop compares neighbours
  // only.
  const std::vector<std::vector<Value>> ascending = {
      {Value::u64(0), Value::u64(1), Value::u64(std::numeric_limits<uint64_t>::max())},
      {Value::i64(std::numeric_limits<int64_t>::min()), Value::i64(-1), Value::i64(0), Value::i64(1),
       Value::i64(std::numeric_limits<int64_t>::max())},
      {Value::f64(-INFINITY), Value::f64(-2.5), Value::f64(-0.0), Value::f64(0.0), Value::f64(1e-300),
       Value::f64(3.0), Value::f64(INFINITY)},
      // Before 1970 a fraction of a second rounds down, so −1.5 s comes
      // before −1 s and both before the epoch.
      {Value::date(DateTime::from_timestamp(-86'400 * 365)), Value::date(DateTime::from_timestamp(-2, 500'000'000)),
       Value::date(DateTime::from_timestamp(-1)), Value::date(DateTime::from_timestamp(0)),
       Value::date(DateTime::from_timestamp(0, 999'999'999)), Value::date(DateTime::from_timestamp(1))},
  };
  for (const auto& values : ascending) {
    for (size_t i = 1; i < values.size(); ++i) {
      const auto before = value_to_u64(values[i - 1]);
      const auto after = value_to_u64(values[i]);
      ASSERT_TRUE(before && after);
      // Equality is allowed because neighbours may share a form: second 0 and 0.999999999 seconds
      // both round down to second 0.
      EXPECT_LE(*before, *after) << values[i - 1].debug() << " vs " << values[i].debug();
    }
  }
  // This pair needs the strict comparison: rounding toward zero would turn -1.5 into -1 and make
  // the two dates equal, which the loop above would let pass.
  EXPECT_LT(*value_to_u64(Value::date(DateTime::from_timestamp(-2, 500'000'000))),
            *value_to_u64(Value::date(DateTime::from_timestamp(-1))));
  EXPECT_LT(*value_to_u64(Value::date(DateTime::from_timestamp(-1))), kSignedZeroForm);
}

TEST(FastValueTest, FormsOfZeroAndInverses) {
  EXPECT_EQ(value_to_u64(Value::u64(0)), 0u);
  EXPECT_EQ(value_to_u64(Value::i64(0)), kSignedZeroForm);
  EXPECT_EQ(value_to_u64(Value::f64(0.0)), kSignedZeroForm);
  EXPECT_EQ(value_to_u64(Value::date(DateTime::from_timestamp(0))), kSignedZeroForm);
  // Negative numbers lie directly below the form of zero, so -1 is exactly one less.
  EXPECT_EQ(value_to_u64(Value::i64(-1)), kSignedZeroForm - 1);
  EXPECT_EQ(u64_to_date(date_to_u64(DateTime::from_timestamp(-7))).timestamp(), -7);
  // Text is not parsed, even if it spells a number; the result is empty instead of a form of 0.
  EXPECT_EQ(value_to_u64(Value::str("7")), std::nullopt);
  EXPECT_EQ(value_to_u64(Value::from_bytes(std::vector<uint8_t>{1})), std::nullopt);
}

}  // namespace
}  // namespace korvane
