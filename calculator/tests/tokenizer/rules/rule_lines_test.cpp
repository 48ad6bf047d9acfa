// Whole lines through the built-in configuration: every rule, units, money,
// dates and durations, with a fixed clock (2024-03-05 10:11:12 UTC), the
// zone CET, "." as decimal mark and "," between digit groups.
#include <gtest/gtest.h>

#include "calculator/line_result.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

class RuleLines : public ::testing::Test {
 protected:
  static CalcEngine& engine() {
    static CalcEngine built = CalcEngine::with_builtin_config();
    return built;
  }

  void SetUp() override {
    CalcEngine& e = engine();
    e.clock = &testing::fixed_clock();
    e.set_decimal_mark(".");
    e.set_digit_group_mark(",");
    ASSERT_TRUE(e.apply_timezone("CET").has_value());
    ASSERT_TRUE(e.store_currency_rate("usd", 1.0));
    ASSERT_TRUE(e.store_currency_rate("eur", 0.92));
  }

  // The line's output, or "error: " and its text, or "absent".
  static std::string run(const std::string& line) {
    const CalcResult result = engine().run_text("en", line);
    const auto& first = result.lines.front();
    if (!first) return "absent";
    if (!first->result) return "error: " + first->result.error();
    return first->result->first;
  }
};

TEST_F(RuleLines, EveryRuleOnItsLine) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      // Percentages and numbers.
      {"20% 200", "40"},
      {"200 20%", "40"},
      {"20% of 50 usd", "$10.00"},
      {"20% on 50", "60"},
      {"20% off 50", "40"},
      {"5 is what % of 0", "%0"},
      {"50 is what % of 200", "%25"},
      {"40 is 20% of what", "200"},
      {"255.5 hex", "0x100"},
      {"255 to binary", "0b11111111"},
      {"30 usd/month", "$30.00"},
      // Zones and Unix time.
      {"12:00 EST", "12:00:00 EST"},
      {"12:00 to EST", "06:00:00 EST"},
      {"02/01/1970 to unix", "86400"},
      {"01/01/1970 unixtime", "0"},
      {"-1 date", "1 Jan 1970 00:59:59 CET"},
      {"0 to EST", "31 Dec 1969 19:00:00 EST"},
      // Dates.
      {"5 March", "5 March"},
      {"5 Mar 2021", "5 Mar 2021"},
      {"March 5, 2021", "5 Mar 2021"},
      {"5 March 2024 at 15", "5 March 15:00:00 CET"},
      // Durations.
      {"3 days", "3 days"},
      {"14 months", "1 year 2 months"},
      {"2.9 hours", "2 hours"},
      {"1 hour 30 minutes", "1 hour 30 minutes"},
      {"90 minutes as hours", "1 hour"},
      {"23:00 to 01:00", "22 hours"},
      {"01/03/2024 to 01/02/2024", "4 weeks 1 day"},
      // Money.
      {"100 usd to eur", "92.00 €"},
      {"100 usd eur", "92.00 €"},
      {"10 eur + 10 usd", "19.20 €"},
      // Units.
      {"1 m + 50 cm", "1.50 Meter"},
      {"1 km / 1 m", "1,000"},
      {"1 ft to cm", "30.48 Centimeter"},
      {"2 kb to byte", "2,048byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.expected) << c.line;
}

TEST_F(RuleLines, FailingRulesLeaveTheLineAsItWas) {
  testing::LogRecorder log;
  quelto::log::set_max_level(quelto::log::LevelFilter::Info);
  // The word group takes "Hex" (words match ignoring case), the notation
  // table does not: the rule fails and the number stands alone.
  EXPECT_EQ(run("255.5 Hex"), "255.50");
  EXPECT_EQ(run("3 Days"), "3");
  EXPECT_EQ(run("31/2/2024"), "0.01");  // 31 / 2 / 2024
  const auto messages = log.messages();
  for (const char* text : {"Rule execution error, Target number type not valid",
                           "Rule execution error, Duration type not valid", "Rule execution error, Date is not valid"})
    EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
}

}  // namespace
}  // namespace tallivore
