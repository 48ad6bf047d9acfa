/*
 * Checks percent arithmetic in both directions: taking, adding or removing a share of an amount,
 * and finding the percent or the total from the other two. A share or total of money stays in its
 * currency, and plain numbers come out as decimal. A missing field and a field of the wrong kind
 * give different errors, so the cases cover both.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {


// Uses the fixture's engine as it is; no rates are stored because these rules do not convert
// currencies.
class PercentRules : public ::testing::Test, protected testing::RuleFixture {};

TEST_F(PercentRules, PercentOfANumber) {
  // 20 * 200 / 100 = 40. The notation of the number is not kept: 20% of a hexadecimal 255 is a
  // decimal 51.
  check({
                   {percent_calculator, {{"percent", percent(20)}, {"number", number(200)}}, "NUMBER 40 Decimal"},
                   {percent_calculator, {{"percent", percent(20)}, {"number", number(255, NumberKind::Hexadecimal)}},
                    "NUMBER 51 Decimal"},
                   // A number so large that the product is infinite counts as 0.
                   {percent_calculator, {{"percent", percent(1e308)}, {"number", number(1e308)}}, "NUMBER 0 Decimal"},
                   {percent_calculator, {{"percent", percent(20)}}, "error: Percent not valid"},
                   {percent_calculator, {{"percent", percent(20)}, {"number", percent(5)}},
                    "error: Number information not valid"},
                   {percent_calculator, {{"percent", number(20)}, {"number", number(5)}},
                    "error: Percent information not valid"},
               });
}

TEST_F(PercentRules, OfOnAndOffKeepTheCurrency) {
  // 20% of 50 is 10, so number_of gives 10, number_on 50 + 10 = 60 and number_off 50 - 10 = 40.
  // These three read the percent from "p", not from "percent" as above. The currency comes from
  // the amount even when a variable holds it: 10% on 100 TRY is 110 TRY.
  check({
                   {number_of, {{"p", percent(20)}, {"number", money(50, "usd")}}, "MONEY 10 USD"},
                   {number_on, {{"p", percent(20)}, {"number", number(50)}}, "NUMBER 60 Decimal"},
                   {number_off, {{"p", percent(20)}, {"number", number(50)}}, "NUMBER 40 Decimal"},
                   {number_off, {{"p", percent(20)}, {"number", money(50, "eur")}}, "MONEY 40 EUR"},
                   {number_of, {{"p", percent(50)}, {"number", number(8, NumberKind::Binary)}}, "NUMBER 4 Decimal"},
                   // A variable holding a percent or money stands for it.
                   {number_on,
                    {{"p", variable(percent(10), item_type::kPercent, "PERCENT")},
                     {"number", variable(money(100, "try"), item_type::kMoney, "MONEY")}},
                    "MONEY 110 TRY"},
                   {number_of, {{"p", percent(20)}}, "error: Number type not valid"},
                   {number_of, {{"number", number(20)}}, "error: Number type not valid"},
                   {number_of, {{"p", percent(20)}, {"number", text("x")}}, "error: Number information not valid"},
                   {number_off, {{"p", number(20)}, {"number", number(5)}}, "error: Percent information not valid"},
               });
}

TEST_F(PercentRules, FindingPercentAndTotal) {
  // The percent is part / total * 100, so 25 of 200 is 12.5, and it carries no currency even when
  // both amounts are money. The total is part / percent * 100: 30 / 20 * 100 = 150, in the
  // currency of the part. Each formula has a divisor that can be 0, and the result is then 0.
  check({
                   {find_numbers_percent, {{"part", number(25)}, {"total", number(200)}}, "PERCENT 12.5%"},
                   // Amounts in two currencies are compared as they stand.
                   {find_numbers_percent, {{"part", money(5, "eur")}, {"total", money(20, "usd")}}, "PERCENT 25%"},
                   {find_numbers_percent, {{"part", number(25)}, {"total", number(0)}}, "PERCENT 0%"},
                   {find_numbers_percent, {{"part", number(25)}}, "error: Find percent not valid"},
                   {find_numbers_percent, {{"part", number(25)}, {"total", percent(3)}},
                    "error: Total number information not valid"},
                   {find_numbers_percent, {{"part", percent(25)}, {"total", number(3)}},
                    "error: Part number information not valid"},
                   {find_total_from_percent, {{"number_part", number(30)}, {"percent_part", percent(20)}},
                    "NUMBER 150 Decimal"},
                   {find_total_from_percent, {{"number_part", money(30, "usd")}, {"percent_part", percent(20)}},
                    "MONEY 150 USD"},
                   {find_total_from_percent, {{"number_part", number(30)}, {"percent_part", percent(0)}},
                    "NUMBER 0 Decimal"},
                   {find_total_from_percent, {{"percent_part", percent(20)}}, "error: Find percent not valid"},
                   {find_total_from_percent, {{"number_part", text("a")}, {"percent_part", percent(20)}},
                    "error: Number part information not valid"},
                   {find_total_from_percent, {{"number_part", number(3)}, {"percent_part", number(20)}},
                    "error: Percent part information not valid"},
               });
}

}  // namespace
}  // namespace tallivore
