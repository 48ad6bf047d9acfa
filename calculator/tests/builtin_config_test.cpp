/*
 * Pins the built-in configuration: the entry counts of its sections, selected values, and the
 * references between sections. The document is parsed once for the suite and the tests only read
 * it, so they can run in any order. Adding or removing an entry means changing the matching count
 * here. The last test compiles token patterns, aliases and month names with the engine's own Regex
 * class.
 */
#include "calculator/builtin_config.h"

#include <gtest/gtest.h>

#include <set>

#include "calculator/config/json_constant.h"
#include "calculator/regex.h"
#include "calculator/text_case.h"

namespace tallivore {
namespace {

// Holds the parsed document for the whole suite; config() may be called only between the suite's
// set-up and its teardown.
class BuiltinConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto read = read_json_constant(builtin_config_text());
    // Stops before the result is dereferenced, so a document that cannot be read is reported with
    // the reader's message.
    ASSERT_TRUE(read) << read.error();
    config_ = new JsonConstant(std::move(*read));
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }
  static const JsonConstant& config() { return *config_; }

 private:
  static inline JsonConstant* config_ = nullptr;
};

// Counts patterns, not rules: one rule may hold several, as the 19 English rules with 41 patterns
// do.
size_t rule_pattern_count(const JsonLanguageConstant& language) {
  size_t count = 0;
  for (const auto& [name, rule] : language.rules) count += rule.rules.size();
  return count;
}

TEST_F(BuiltinConfig, SectionsHoldTheirEntries) {
  const JsonConstant& c = config();
  EXPECT_EQ(c.default_language, "en");
  const std::map<std::string, size_t> patterns = {
      {"atom", 1}, {"comment", 1}, {"field", 2},    {"money", 5},      {"number", 4},   {"operator", 1},
      {"percent", 2}, {"text", 1}, {"time", 5}, {"timezone", 1}, {"whitespace", 1}};
  // Comparing whole maps also catches a group that was added or renamed, and the failure message
  // prints both maps.
  std::map<std::string, size_t> found;
  for (const auto& [group, texts] : c.parse) found[group] = texts.size();
  EXPECT_EQ(found, patterns);
  EXPECT_EQ(c.type_group.size(), 6u);
  EXPECT_EQ(c.type_group.at("DATETIME_DATE_TIME"), (std::vector<std::string>{"DATE", "TIME", "DATE_TIME"}));
  EXPECT_EQ(c.type_conversion.size(), 2u);
  EXPECT_EQ(c.alias.size(), 8u);
  // U+2212 is the typographic minus sign. The parser knows only the ASCII '-', so this alias is
  // what lets a pasted minus work as an operator.
  EXPECT_EQ(c.alias.at("\u2212"), "-");
  EXPECT_EQ(c.currency_alias.size(), 18u);
  EXPECT_EQ(c.timezones.size(), 191u);
  EXPECT_EQ(c.currency_rates.size(), 32u);
  EXPECT_EQ(c.currencies.size(), 161u);
}

TEST_F(BuiltinConfig, UnitGroups) {
  const JsonConstant& c = config();
  std::vector<std::pair<std::string, size_t>> groups;
  size_t units = 0;
  for (const auto& group : c.types) {
    groups.emplace_back(group.name, group.items.size());
    for (size_t i = 0; i < group.items.size(); ++i) {
      const JsonDynamicTypeItem& unit = group.items[i];
      ++units;
      // Unit indexes start at 1 and follow the order in the group without gaps: the first unit is
      // 1, the seventh metric length is 7.
      EXPECT_EQ(unit.index, i + 1) << group.name;
      EXPECT_TRUE(unit.upgrade_code && unit.downgrade_code) << group.name << ":" << unit.index;
      // No built-in unit sets a number format of its own; one that does fails here.
      EXPECT_FALSE(unit.decimal_digits || unit.use_fract_rounding || unit.remove_fract_if_zero);
      EXPECT_FALSE(unit.names.empty());
      // Each phrase of a unit must capture its amount under the name "value".
      for (const auto& pattern : unit.parse) EXPECT_NE(pattern.find("{NUMBER:value}"), std::string::npos);
    }
  }
  // A vector, not a map, so the order of the groups is checked along with their sizes.
  EXPECT_EQ(groups, (std::vector<std::pair<std::string, size_t>>{{"metric-length", 7},
                                                                   {"metric-weight", 8},
                                                                   {"memory", 10},
                                                                   {"imperial-unit-length", 5},
                                                                   {"imperial-unit-weight", 3}}));
  // The sum of the group sizes above: 7 + 8 + 10 + 5 + 3.
  EXPECT_EQ(units, 33u);
  // Both ends of a conversion between groups must name an existing group and an index from 1 to
  // that group's size, or the bridge would lead to no unit.
  for (const auto& bridge : c.type_conversion)
    for (const auto* end : {&bridge.source, &bridge.target}) {
      bool found = false;
      for (const auto& group : c.types)
        if (group.name == end->name && end->index >= 1 && end->index <= group.items.size()) found = true;
      EXPECT_TRUE(found) << end->name;
    }
}

TEST_F(BuiltinConfig, LanguagesEnglishAndTurkish) {
  const JsonConstant& c = config();
  ASSERT_EQ(c.languages.size(), 2u);
  const JsonLanguageConstant& en = c.languages.at("en");
  const JsonLanguageConstant& tr = c.languages.at("tr");
  EXPECT_EQ(en.number_notation, tr.number_notation);
  EXPECT_EQ(en.number_notation.size(), 8u);
  EXPECT_EQ(en.long_months.size(), 12u);
  EXPECT_EQ(en.short_months.size(), 12u);
  // More than twelve, because a month may have several spellings: "şubat" and "subat" both stand
  // for 2.
  EXPECT_EQ(tr.long_months.size(), 18u);
  EXPECT_EQ(tr.short_months.size(), 14u);
  EXPECT_EQ(tr.long_months.at("şubat"), 2);
  EXPECT_EQ(tr.long_months.at("subat"), 2);
  EXPECT_EQ(en.word_group.size(), 5u);
  EXPECT_EQ(tr.word_group.size(), 5u);
  // The group must be present though empty; at() throws when the key is missing.
  EXPECT_TRUE(tr.word_group.at("conversion_group").empty());
  EXPECT_TRUE(tr.word_group.at("number_type_group").empty());
  EXPECT_EQ(en.word_group.at("duration_group").size(), 14u);
  EXPECT_EQ(tr.word_group.at("duration_group").size(), 9u);
  EXPECT_EQ(en.constant_pair.size(), 18u);
  EXPECT_EQ(tr.constant_pair.size(), 17u);
  EXPECT_EQ(en.rules.size(), 19u);
  EXPECT_EQ(tr.rules.size(), 12u);
  EXPECT_EQ(rule_pattern_count(en), 41u);
  EXPECT_EQ(rule_pattern_count(tr), 25u);
  EXPECT_EQ(en.alias.size(), 9u);
  EXPECT_EQ(tr.alias.size(), 14u);
  EXPECT_EQ(en.format.duration.size(), 14u);
  EXPECT_EQ(tr.format.duration.size(), 7u);
  EXPECT_EQ(en.format.date.size(), 4u);
  EXPECT_EQ(tr.format.date.size(), 4u);
  // The Turkish full date and time is written without a zone.
  EXPECT_EQ(tr.format.date.at("full_date_time").find("{timezone}"), std::string::npos);
  for (const auto* language : {&en, &tr}) {
    for (const auto& [name, rule] : language->rules) EXPECT_TRUE(rule.samples.empty()) << name;
    // Checks ranges rather than single entries, so a new word passes as long as its code is from 1
    // to 11, and a new month name as long as its month is from 1 to 12.
    for (const auto& [word, code] : language->constant_pair) EXPECT_TRUE(code >= 1 && code <= 11) << word;
    for (const auto* months : {&language->long_months, &language->short_months})
      for (const auto& [name, month] : *months) EXPECT_TRUE(month >= 1 && month <= 12) << name;
  }
}

TEST_F(BuiltinConfig, CurrenciesAliasesAndRatesAgree) {
  const JsonConstant& c = config();
  std::set<std::string> codes;
  for (const auto& [key, currency] : c.currencies) {
    EXPECT_EQ(key, currency.code);
    // Currencies are keyed by upper-case code, while aliases and rates refer to them in lower
    // case; lowering the keys makes the two comparable.
    codes.insert(to_lower(key));
  }
  for (const auto& [alias, code] : c.currency_alias) EXPECT_TRUE(codes.contains(code)) << alias;
  size_t with_rate = 0;
  for (const auto& [code, rate] : c.currency_rates) {
    EXPECT_TRUE(codes.contains(code)) << code;
    with_rate += codes.contains(code);
  }
  // Most currencies have no built-in rate: 161 codes less the 32 with one leaves 129.
  EXPECT_EQ(codes.size() - with_rate, 129u);
  EXPECT_EQ(c.currency_rates.at("usd"), 1.0);
  EXPECT_EQ(c.currency_rates.at("eur"), 0.8345155637);
  const CurrencyInfo& euro = c.currencies.at("EUR");
  EXPECT_EQ(euro, (CurrencyInfo{"EUR", "€", " ", ",", false, true, 2}));
  EXPECT_EQ(c.currencies.at("VND"), (CurrencyInfo{"VND", "₫", ".", ".", false, true, 0}));
  // Offsets are minutes east of UTC, so 345 is 5 hours 45 minutes. Keys keep their mixed case, as
  // "ChST" shows.
  EXPECT_EQ(c.timezones.at("CET"), 60);
  EXPECT_EQ(c.timezones.at("ChST"), 600);
  EXPECT_EQ(c.timezones.at("NPT"), 345);
}

TEST_F(BuiltinConfig, TwelveArabicScriptSymbolsEndWithRightToLeftMark) {
  // The mark is invisible in an editor, so it is written as an escape.
  const std::string mark = "\u200F";
  const std::set<std::string> marked = {"AED", "BHD", "DZD", "EGP", "IQD", "JOD",
                                        "KWD", "LBP", "LYD", "MAD", "SDG", "TND"};
  // Checks both directions: the listed codes must end with the mark, and no other currency may.
  for (const auto& [code, currency] : config().currencies)
    EXPECT_EQ(currency.symbol.ends_with(mark), marked.contains(code)) << code;
  EXPECT_EQ(config().currencies.at("SDG").symbol, "£" + mark);
}

// Everything the loader compiles compiles: token patterns as written,
// aliases and month names inside word boundaries.
TEST_F(BuiltinConfig, EveryPatternCompiles) {
  const JsonConstant& c = config();
  auto expect_compiles = [](const std::string& pattern) {
    auto regex = Regex::compile(pattern);
    // error() may be called only on a failed result, hence the condition in the message.
    EXPECT_TRUE(regex) << pattern << ": " << (regex ? "" : regex.error());
  };
  for (const auto& [group, texts] : c.parse)
    for (const auto& text : texts) expect_compiles(text);
  // The key goes into the pattern unescaped, so characters special to regular expressions keep
  // their meaning there.
  for (const auto& [key, replacement] : c.alias) expect_compiles("\\b" + key + "\\b");
  for (const auto& [code, language] : c.languages) {
    for (const auto& [key, replacement] : language.alias) expect_compiles("\\b" + key + "\\b");
    // Long names stand left of the bar and short ones right, each with an empty name on the other
    // side, so a name is tested without needing a partner.
    for (const auto& [name, month] : language.long_months) expect_compiles("\\b" + name + "\\b|\\b\\b");
    for (const auto& [name, month] : language.short_months) expect_compiles("\\b\\b|\\b" + name + "\\b");
  }
}

}  // namespace
}  // namespace tallivore
