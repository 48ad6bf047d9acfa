// Whole lines through the built-in configuration: the rules the line's
// phrases call, what they log, and the text the line shows. The clock reads
// 2024-03-05 10:11:12 UTC, the zone is CET (+60), the marks are "." and ",",
// and 1 usd is 0.92 eur and 32 try.
#include <gtest/gtest.h>

#include <set>

#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"

namespace tallivore {
namespace {

using Texts = std::vector<std::string>;

constexpr std::string_view kFound = "Rule function found: ";
constexpr std::string_view kFailed = "Rule execution error, ";

struct Line {
  std::string language;
  std::string text;
  std::string shown;  // the last line's output, or "error: " and its text
  Texts rules;        // the rules found, in order, each followed by "fails: " and its error when it failed
};

class RulesEndToEnd : public ::testing::Test {
 protected:
  RulesEndToEnd() : engine(CalcEngine::with_builtin_config()) {
    engine.clock = &testing::fixed_clock();
    engine.set_decimal_mark(".");
    engine.set_digit_group_mark(",");
    EXPECT_TRUE(engine.apply_timezone("CET"));
    EXPECT_TRUE(engine.store_currency_rate("eur", 0.92));
    EXPECT_TRUE(engine.store_currency_rate("try", 32));
  }

  // Runs the text and gives what the line shows and the rule stage's log.
  std::pair<std::string, Texts> run(const std::string& language, const std::string& text) const {
    testing::LogRecorder log;
    const CalcResult result = engine.run_text(language, text);
    std::string shown = "no result";
    if (!result.lines.empty() && result.lines.back()) {
      const auto& outcome = result.lines.back()->result;
      shown = outcome ? outcome->first : "error: " + outcome.error();
    }
    Texts rules;
    for (const std::string& message : log.messages()) {
      if (message.starts_with(kFound)) rules.push_back(message.substr(kFound.size()));
      if (message.starts_with(kFailed)) rules.push_back("fails: " + message.substr(kFailed.size()));
    }
    return {shown, rules};
  }

  CalcEngine engine;
};

const Line kLines[] = {
    // Percentages.
    {"en", "20% 200", "40", {"percent_calculator"}},
    {"en", "200 20%", "40", {"percent_calculator"}},
    {"en", "20% of 50 usd", "$10.00", {"number_of"}},
    {"en", "x = 50 usd\n20% of x", "$10.00", {"number_of"}},
    {"en", "20% on 50", "60", {"number_on"}},
    {"en", "20% off 50", "40", {"number_off"}},
    {"en", "50 off 20%", "40", {"number_off"}},
    {"en", "25 is what % of 200", "%12.50", {"find_numbers_percent"}},
    {"en", "25 is what % of 0", "%0", {"find_numbers_percent"}},
    {"en", "30 is 20% of what", "150", {"find_total_from_percent"}},
    // "usd is" reads as an amount and a currency word first, which fails.
    {"en",
     "30 usd is 20% of what",
     "$150.00",
     {"convert_money", "fails: Currency information not valid", "find_total_from_percent"}},
    {"tr", "%20 200", "40", {"percent_calculator"}},
    // Notations, units and amounts per word.
    {"en", "255.5 hex", "0x100", {"number_type_convert"}},
    {"en", "255 as binary", "0b11111111", {"number_type_convert"}},
    {"en", "255 Hex", "255", {"number_type_convert", "fails: Target number type not valid"}},
    {"en", "12 cm in mm", "120 Millimeter", {"dynamic_type_convert"}},
    {"en", "30 usd/month", "$30.00", {"division_cleanup"}},
    {"en", "10%/year", "%10", {"division_cleanup"}},
    // Zones and Unix time.
    {"en", "12:00 EST", "12:00:00 EST", {"time_with_timezone"}},
    {"en", "12:00 est", "12:00:00 EST", {"time_with_timezone"}},
    {"en", "12:00 to EST", "06:00:00 EST", {"convert_timezone"}},
    {"en", "01/01/1970 to unixtime", "0", {"small_date", "to_unixtime"}},
    {"en", "02/01/1970 unix", "86400", {"small_date", "to_unixtime"}},
    {"en", "12:00 unixtimestamp", "1709636400", {"to_unixtime"}},
    {"en", "86400 date", "2 Jan 1970 01:00:00 CET", {"from_unixtime"}},
    {"en", "-1 to date", "1 Jan 1970 00:59:59 CET", {"from_unixtime"}},
    {"en", "0 EST", "31 Dec 1969 19:00:00 EST", {"from_unixtime"}},
    // Dates.
    {"en", "5 March", "5 March", {"small_date"}},
    {"en", "March 5, 2024", "5 March", {"small_date"}},
    {"en", "31/2/2024", "0.01", {"small_date", "fails: Date is not valid"}},
    {"en", "5 March 2024 at 15", "5 March 15:00:00 CET", {"small_date", "at_date"}},
    {"en", "5 March 2024 at 10:30", "5 March 10:30:00 CET", {"small_date", "at_date"}},
    // Durations.
    {"en", "3 days", "3 days", {"duration_parse"}},
    {"en", "14 months", "1 year 2 months", {"duration_parse"}},
    {"en", "2.9 hours", "2 hours", {"duration_parse"}},
    {"en", "3 Days", "3", {"duration_parse", "fails: Duration type not valid"}},
    {"en", "1 hour 30 minutes", "1 hour 30 minutes", {"duration_parse", "duration_parse", "combine_durations"}},
    {"en",
     "1 day 2 hours 3 minutes 4 seconds",
     "1 day 2 hours 3 minutes 4 seconds",
     {"duration_parse", "duration_parse", "combine_durations", "duration_parse", "combine_durations",
      "duration_parse", "combine_durations"}},
    {"en", "90 minutes as hours", "1 hour", {"duration_parse", "as_duration"}},
    {"en",
     "90 minutes as months",
     "1 hour 30 minutes",
     {"duration_parse", "as_duration", "fails: Duration type not valid"}},
    {"en", "10:00 to 12:30", "2 hours 30 minutes", {"to_duration"}},
    {"en", "23:00 to 01:00", "22 hours", {"to_duration"}},
    {"en", "01/03/2024 to 01/02/2024", "4 weeks 1 day", {"small_date", "small_date", "to_duration"}},
    // Money.
    {"en", "100 usd to eur", "92.00 €", {"convert_money"}},
    {"en", "100 usd eur", "92.00 €", {"convert_money"}},
    {"en",
     "100 usd to xyz",
     "$100.00",
     {"convert_money", "fails: Currency information not valid", "convert_money",
      "fails: Currency information not valid"}},
    {"tr", "100 usd eur", "92.00 €", {"convert_money"}},
};

TEST_F(RulesEndToEnd, LinesShowWhatTheirRulesMake) {
  for (const Line& line : kLines) {
    const auto [shown, rules] = run(line.language, line.text);
    EXPECT_EQ(shown, line.shown) << line.text;
    EXPECT_EQ(rules, line.rules) << line.text;
  }
}

// Each rule of the registry, and the date rule, makes a line's value at
// least once in the table above.
TEST(RulesEndToEndCoverage, EveryRuleApplies) {
  std::set<std::string> applied;
  for (const Line& line : kLines)
    for (size_t i = 0; i < line.rules.size(); ++i)
      if (!line.rules[i].starts_with("fails: ") &&
          (i + 1 == line.rules.size() || !line.rules[i + 1].starts_with("fails: ")))
        applied.insert(line.rules[i]);
  std::set<std::string> expected = {"small_date"};
  for (const std::string_view name : rule_function_names()) expected.emplace(name);
  EXPECT_EQ(applied, expected);
}

}  // namespace
}  // namespace tallivore
