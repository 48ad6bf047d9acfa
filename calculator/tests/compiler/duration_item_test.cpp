/*
 * Tests durations: their wording in the session's language, their arithmetic and the number they
 * stand for in other calculations. A duration is signed seconds plus nanoseconds that count
 * upward. Wording and number both start from whole seconds rounded toward zero and drop the sign,
 * whereas `raw_number` keeps it.
 */
#include "calculator/compiler/duration_item.h"

#include <gtest/gtest.h>

#include "calculator/compiler/money_item.h"
#include "calculator/compiler/number_items.h"
#include "calculator/tests/compiler/item_fixture.h"

namespace tallivore {
namespace {

using Op = Operation;

class DurationItems : public ::testing::Test, public testing::ItemFixture {
 protected:
  std::string phrase(int64_t seconds, uint32_t nanos = 0) {
    return DurationItem(SignedDuration{seconds, nanos}).to_display_text(engine, session);
  }
};

TEST_F(DurationItems, PrintAsPhrasesOfTheLanguage) {
  struct Case {
    int64_t seconds;
    uint32_t nanos;
    const char* expected;
  };
  // The largest units are taken first: 400 days are a year of 365, a month of 30 and 5 days, and 8
  // days are a week and a day. A zero duration gives an empty text.
  const Case cases[] = {
      {5400, 0, "1 hour 30 minutes"},
      {86400 + 3600 + 60 + 1, 0, "1 day 1 hour 1 minute 1 second"},
      {8 * 86400, 0, "1 week 1 day"},
      {400 * 86400, 0, "1 year 1 month 5 days"},
      {0, 0, ""},
      {-5400, 0, "1 hour 30 minutes"},
      {1, 500'000'000, "1 second"},
      {-1, 500'000'000, ""},  // minus half a second
      {7200, 0, "2 hours"},
  };
  for (const Case& c : cases) EXPECT_EQ(phrase(c.seconds, c.nanos), c.expected) << c.seconds;
  session.choose_language("tr");
  EXPECT_EQ(phrase(7200), "2 saat");
  EXPECT_EQ(phrase(3 * 86400 + 7200), "3 2 saat");  // no day format: the count alone
  // An unknown language falls back to the English wording.
  session.choose_language("xx");
  EXPECT_EQ(phrase(60), "1 minute");
}

TEST(DurationPhrase, CountEntryWinsOverAnyCountEntryAndMissingUnitsPrintTheCount) {
  using D = DurationType;
  // The remaining 7200 s are 2 hours, but no hour entry exists, so the bare count 2 is printed.
  const std::vector<DurationFormat> only_days = {{"n", "{day} days", D::Day}};
  EXPECT_EQ(duration_phrase(3 * 86400 + 7200, only_days), "3 days 2");
  // "n" fits every count, yet " 1 " wins for a count of one although it stands later in the list.
  const std::vector<DurationFormat> any_first = {{"n", "{day} days", D::Day}, {" 1 ", "{day} day", D::Day}};
  EXPECT_EQ(duration_phrase(86400, any_first), "1 day");
  EXPECT_EQ(duration_phrase(2 * 86400, any_first), "2 days");
}

TEST_F(DurationItems, AddAndSubtractOnlyWithDurations) {
  DurationItem hour(SignedDuration{3600, 0});
  auto diff = hour.apply_binary(engine, true, DurationItem(SignedDuration{7200, 0}), Op::Subtract);
  EXPECT_EQ(item_cast<DurationItem>(*diff)->duration(), (SignedDuration{-3600, 0}));
  // 0.7 s + 0.4 s passes a full second, which must be carried: 2 s and 100,000,000 ns.
  auto sum = DurationItem(SignedDuration{1, 700'000'000})
                 .apply_binary(engine, true, DurationItem(SignedDuration{0, 400'000'000}), Op::Add);
  EXPECT_EQ(item_cast<DurationItem>(*sum)->duration(), (SignedDuration{2, 100'000'000}));
  // Taking 1 ns from a full second borrows that second, so the nanoseconds stay below a billion.
  auto borrow = DurationItem(SignedDuration{1, 0}).apply_binary(engine, true, DurationItem(SignedDuration{0, 1}), Op::Subtract);
  EXPECT_EQ(item_cast<DurationItem>(*borrow)->duration(), (SignedDuration{0, 999'999'999}));
  EXPECT_EQ(hour.apply_binary(engine, true, NumberItem(2), Op::Multiply), nullptr);
  EXPECT_EQ(hour.apply_binary(engine, true, hour, Op::Multiply), nullptr);
  EXPECT_EQ(DurationItem(SignedDuration{INT64_MAX, 0}).apply_binary(engine, true, hour, Op::Add), nullptr);
}

TEST_F(DurationItems, LargestWholeUnitAndSeconds) {
  struct Case {
    int64_t seconds;
    double units;
  };
  // The value is the count of the largest unit that fits, with the rest dropped: 3599 s are 59
  // minutes, not 3599. A month is 2592000 s (30 days) and a year 31536000 s (365 days).
  const Case cases[] = {{59, 59}, {60, 1}, {3599, 59}, {7200, 2}, {86400 * 3, 3}, {2592000 * 2, 2},
                        {31536000 * 3, 3}, {-7200, 2}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(DurationItem(SignedDuration{c.seconds, 0}).operand_value(NumberItem(0)), c.units) << c.seconds;
  // -2 s plus half a second is -1.5 s, cut to -1.
  EXPECT_DOUBLE_EQ(DurationItem(SignedDuration{-2, 500'000'000}).raw_number(), -1);
  EXPECT_TRUE(DurationItem(SignedDuration{5, 1}).equals_value(RawValue(SignedDuration{5, 1})));
  EXPECT_FALSE(DurationItem(SignedDuration{5, 1}).equals_value(RawValue(5.0)));
}

}  // namespace
}  // namespace tallivore
