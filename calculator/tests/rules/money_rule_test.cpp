/*
 * Checks money conversion through a rate table in which each rate is the amount worth one US
 * dollar. The source amount is divided by its own rate and multiplied by the target's. The target
 * may be a code, a name, a sign or another money value, which then stands for its currency.
 */
#include "calculator/tokenizer/rule_tokenizer/rules/money_rule.h"

#include <gtest/gtest.h>

#include "calculator/tests/rules/rule_fixture.h"

namespace tallivore {
namespace {

class MoneyRule : public ::testing::Test, protected testing::RuleFixture {
 protected:
  MoneyRule() {
    engine.store_currency_rate("eur", 0.92);
    engine.store_currency_rate("try", 32);
  }
};

TEST_F(MoneyRule, ConvertsThroughTheReferenceCurrency) {
  // A zero rate must give 0 in both directions; for the source currency it would otherwise be a
  // divisor.
  engine.store_currency_rate("gbp", 0);
  // From euro to lira, 92 / 0.92 * 32 = 3200. A currency without a rate is an error on either
  // side, unlike one whose rate is zero.
  check({
      {convert_money, {{"money", money(100, "usd")}, {"currency", text("eur")}}, "MONEY 92 EUR"},
      {convert_money, {{"money", money(92, "eur")}, {"currency", text("TRY")}}, "MONEY 3200 TRY"},
      {convert_money, {{"money", money(100, "usd")}, {"currency", text("euro")}}, "MONEY 92 EUR"},
      {convert_money, {{"money", money(100, "usd")}, {"currency", text("€")}}, "MONEY 92 EUR"},
      {convert_money, {{"money", money(100, "usd")}, {"currency", money(1, "try")}}, "MONEY 3200 TRY"},
      {convert_money, {{"money", variable(money(1, "usd"), item_type::kMoney, "MONEY")}, {"currency", text("tl")}},
       "MONEY 32 TRY"},
      {convert_money, {{"money", money(5, "gbp")}, {"currency", text("usd")}}, "MONEY 0 USD"},
      {convert_money, {{"money", money(5, "usd")}, {"currency", text("gbp")}}, "MONEY 0 GBP"},
      {convert_money, {{"money", money(100, "usd")}, {"currency", text("abc")}}, "error: Currency information not valid"},
      // AED has a currency record but no rate.
      {convert_money, {{"money", money(100, "usd")}, {"currency", text("aed")}}, "error: Currency information not valid"},
      {convert_money, {{"money", money(100, "aed")}, {"currency", text("usd")}}, "error: Currency information not valid"},
      {convert_money, {{"money", number(100)}, {"currency", text("usd")}}, "error: Money information not valid"},
      {convert_money, {{"money", money(100, "usd")}}, "error: Money type not valid"},
  });
}

TEST_F(MoneyRule, OwnCurrencyGivesTheAmountBack) {
  const auto made = call(convert_money, {{"money", money(123.45, "eur")}, {"currency", text("eur")}});
  ASSERT_TRUE(made) << made.error();
  const auto* amount = made->get<TokenValue::Money>();
  ASSERT_NE(amount, nullptr);
  // Dividing and multiplying by 0.92 can leave a rounding error, so the comparison allows a few
  // units in the last place.
  EXPECT_DOUBLE_EQ(amount->amount, 123.45);
  EXPECT_EQ(amount->currency, engine.currencies.at("eur"));
}

}  // namespace
}  // namespace tallivore
