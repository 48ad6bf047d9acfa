/*
 * Checks the settings of a new engine and the calls that change them: marks, zone, and currency
 * rates. Most tests take an engine with the built-in tables, make one call, and read the engine's
 * public fields back. Calls that fail must leave the former state untouched, so those tests first
 * set or save a state they can recognise. Currency tables use lower-case codes as keys, while the
 * calls under test accept codes in either case, aliases and signs.
 */
#include "calculator/tallivore.h"

#include <gtest/gtest.h>

#include "calculator/builtin_config.h"
#include "calculator/text_case.h"

namespace tallivore {
namespace {

// The engine with the zone and currency tables filled from the built-in
// document the way loading fills them.
CalcEngine engine_with_builtin_tables() {
  CalcEngine engine = CalcEngine::load_from_json(builtin_config_text());
  const JsonConstant& document = engine.json_data;
  // Currencies must be filled first: the alias and rate loops below look them up with at(), which
  // throws for a code that is not there yet. The key is the lower-case code, so "EUR" is stored as
  // "eur".
  for (const auto& [code, currency] : document.currencies)
    engine.currencies[to_lower(code)] = std::make_shared<CurrencyInfo>(currency);
  for (const auto& [alias, code] : document.currency_alias) engine.currency_alias[alias] = engine.currencies.at(code);
  for (const auto& [code, rate] : document.currency_rates) engine.currency_rate[engine.currencies.at(code)] = rate;
  engine.timezones = document.timezones;
  // Zones are recognised by these patterns; with none in the list, apply_timezone fails for any
  // input.
  for (const auto& text : document.parse.at("timezone")) engine.token_parse_regex["timezone"].push_back(*Regex::compile(text));
  return engine;
}

// Expects the lower-case code. A missing currency or rate throws, so a test cannot mistake it for
// a rate of 0.
double rate_of(const CalcEngine& engine, std::string_view code) {
  return engine.currency_rate.at(engine.currencies.at(std::string(code)));
}

// The defaults follow the continental style, with a comma for decimals and a dot for groups.
TEST(CalcEngine, SettingsStartAtTheirDefaults) {
  const CalcEngine engine = CalcEngine::load_from_json(builtin_config_text());
  EXPECT_EQ(engine.json_data.default_language, "en");
  EXPECT_EQ(engine.json_data.currencies.size(), 161u);
  EXPECT_EQ(engine.decimal_separator, ",");
  EXPECT_EQ(engine.thousand_separator, ".");
  EXPECT_EQ(engine.timezone, "UTC");
  EXPECT_EQ(engine.timezone_offset, 0);
  EXPECT_EQ(engine.number_format.decimal_digits, 2);
  EXPECT_TRUE(engine.number_format.remove_fract_if_zero);
  EXPECT_TRUE(engine.number_format.use_fract_rounding);
  EXPECT_EQ(engine.percent_format.decimal_digits, 2);
  EXPECT_TRUE(engine.percent_format.remove_fract_if_zero);
  EXPECT_TRUE(engine.percent_format.use_fract_rounding);
  // Money keeps its zeros where numbers and percentages drop them: 5 prints as "5", but five
  // dollars as "$5,00".
  EXPECT_FALSE(engine.money_format.remove_fract_if_zero);
  EXPECT_TRUE(engine.money_format.use_fract_rounding);
  // Compares addresses: the engine only points at the shared system clock, which is what lets a
  // fixture put its own in place.
  EXPECT_EQ(engine.clock, &quelto::common::system_clock());
}

TEST(CalcEngine, MarksAreReplaced) {
  CalcEngine engine = CalcEngine::load_from_json(builtin_config_text());
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  EXPECT_EQ(engine.decimal_separator, ".");
  EXPECT_EQ(engine.thousand_separator, ",");
}

TEST(CalcEngineDeathTest, UnreadableDocumentStopsTheProgram) {
  // The threadsafe style runs the death test in a freshly started process instead of continuing in
  // a plain fork, which is unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CalcEngine::load_from_json(R"({"default_language": "en"})"),
               "JSON parse error: missing field `parse` at line 1");
}

// Offsets are minutes from UTC, and the sign covers the whole offset: GMT-03:30 is -(3 * 60 + 30)
// = -210. For "CET is here" the match at the start is enough, and the stored name is the matched
// part, not the full text.
TEST(CalcEngineZone, KnownAbbreviationsAndGmtOffsetsAreApplied) {
  const struct {
    std::string zone;
    std::string name;
    int32_t offset;
  } cases[] = {
      {"CET", "CET", 60},     {"GMT+3", "GMT+3", 180},    {"GMT-03:30", "GMT-03:30", -210},
      {"GMT", "GMT", 0},      {"NPT", "NPT", 345},        {"GMT+0530", "GMT+0530", 330},
      {"EST", "EST", -300},   {"CET is here", "CET", 60},
  };
  for (const auto& c : cases) {
    // A new engine for each row, so a zone left by the previous one cannot make a row pass.
    CalcEngine engine = engine_with_builtin_tables();
    ASSERT_TRUE(engine.apply_timezone(c.zone)) << c.zone;
    EXPECT_EQ(engine.timezone, c.name) << c.zone;
    EXPECT_EQ(engine.timezone_offset, c.offset) << c.zone;
  }
}

TEST(CalcEngineZone, UnreadableZonesFailAndKeepTheZone) {
  CalcEngine engine = engine_with_builtin_tables();
  // CET is set first because the default is UTC: a failed call that reset the zone would otherwise
  // go unnoticed.
  ASSERT_TRUE(engine.apply_timezone("CET"));
  // Matching is case-sensitive, needs the name at the very start, and does not take an offset
  // without GMT.
  for (const std::string zone : {"gmt+3", "XYZ", "", "+03", "in CET", "cet"}) {
    const auto result = engine.apply_timezone(zone);
    ASSERT_FALSE(result) << zone;
    EXPECT_EQ(result.error(), "Timezone information not found");
    EXPECT_EQ(engine.timezone, "CET");
    EXPECT_EQ(engine.timezone_offset, 60);
  }
}

TEST(CalcEngineZone, FailsWithoutAZonePattern) {
  CalcEngine engine = engine_with_builtin_tables();
  // An empty pattern list and a missing one are separate states; both must give the ordinary error
  // and not throw.
  engine.token_parse_regex["timezone"].clear();
  EXPECT_EQ(engine.apply_timezone("CET").error(), "Timezone information not found");
  engine.token_parse_regex.erase("timezone");
  EXPECT_EQ(engine.apply_timezone("CET").error(), "Timezone information not found");
  EXPECT_EQ(engine.timezone, "UTC");
}

TEST(CalcEngineCurrency, CodesAliasesAndSignsNameCurrencies) {
  const CalcEngine engine = engine_with_builtin_tables();
  const struct {
    std::string text;
    std::string code;
  } cases[] = {{"EUR", "EUR"}, {"eur", "EUR"}, {"euro", "EUR"}, {"€", "EUR"}, {"$", "USD"},
               {"Dollar", "USD"}, {"TL", "TRY"}, {"лв", "BGN"}, {"JPY", "JPY"}, {"kr", "DKK"}};
  for (const auto& c : cases) {
    // Letter case does not matter for codes and names. Text that matches nothing, the empty string
    // included, gives a null reference.
    const CurrencyRef found = engine.find_currency(c.text);
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->code, c.code) << c.text;
  }
  EXPECT_FALSE(engine.find_currency("ABC"));
  EXPECT_FALSE(engine.find_currency(""));
}

// The three spellings lead to one key, so each call overwrites the rate stored by the one before.
TEST(CalcEngineCurrency, RatesAreStoredByCodeAliasOrName) {
  CalcEngine engine = engine_with_builtin_tables();
  EXPECT_EQ(rate_of(engine, "usd"), 1.0);
  EXPECT_TRUE(engine.store_currency_rate("EUR", 0.9));
  EXPECT_EQ(rate_of(engine, "eur"), 0.9);
  EXPECT_TRUE(engine.store_currency_rate("eur", 0.8));
  EXPECT_EQ(rate_of(engine, "eur"), 0.8);
  EXPECT_TRUE(engine.store_currency_rate("euro", 0.7));
  EXPECT_EQ(rate_of(engine, "eur"), 0.7);

  // The whole table is saved, so the check also catches a rejected code that changed some other
  // currency's rate.
  const auto before = engine.currency_rate;
  EXPECT_FALSE(engine.store_currency_rate("ABC", 2.0));
  EXPECT_EQ(engine.currency_rate, before);

  // A currency without a starting rate gets its first one.
  EXPECT_FALSE(engine.currency_rate.contains(engine.currencies.at("aed")));
  EXPECT_TRUE(engine.store_currency_rate("AED", 3.67));
  EXPECT_EQ(rate_of(engine, "aed"), 3.67);
  // 32 rates were loaded and AED adds one. The euro calls replaced a value, and "ABC" added
  // nothing.
  EXPECT_EQ(engine.currency_rate.size(), 33u);
}

TEST(CalcEngineCurrency, RatesAreKeyedByCurrencyCode) {
  CalcEngine engine = engine_with_builtin_tables();
  // Another record with the same code is the same key.
  const auto copy = std::make_shared<CurrencyInfo>(*engine.currencies.at("usd"));
  // The key is a different pointer but has the same code, so this overwrites the loaded dollar
  // rate, and the lookup through the original record sees 2.0.
  engine.currency_rate[copy] = 2.0;
  EXPECT_EQ(rate_of(engine, "usd"), 2.0);
  std::vector<std::string> codes;
  for (const auto& [currency, rate] : engine.currency_rate) codes.push_back(currency->code);
  // Ordering by code also makes the iteration order stable, where ordering by pointer would vary
  // between runs.
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

}  // namespace
}  // namespace tallivore
