/*
 * Feeds configuration documents to the engine and checks what ends up in its tables and in the
 * log. Most tests start from a minimal valid document, change a few entries, and load it as text
 * while a recorder collects the log lines. The rule they hold is that a faulty entry costs one log
 * line and is dropped, while its neighbours still load. The last tests use engines with fuller
 * tables and the built-in document, whose exact counts must be updated when that document changes.
 */
#include "calculator/config/loader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calculator/builtin_config.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"

namespace tallivore {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

// The smallest document the reader accepts: one language, nothing in it.
Json tiny_document() {
  // The reader stops the program when a required field is missing, so a new required field must be
  // added here too. Empty parts are written as Json::object() or Json::array() because a bare {}
  // would become null.
  const Json language = {{"number_notation", Json::object()}, {"long_months", Json::object()},
                         {"short_months", Json::object()},    {"word_group", Json::object()},
                         {"constant_pair", Json::object()},   {"rules", Json::object()},
                         {"alias", Json::object()},           {"format", {{"duration", Json::array()}, {"date", Json::object()}}}};
  return {{"default_language", "en"},     {"parse", Json::object()},          {"type_group", Json::object()},
          {"type_conversion", Json::array()}, {"types", Json::array()},        {"alias", Json::object()},
          {"languages", {{"en", language}}},  {"currency_alias", Json::object()}, {"timezones", Json::object()},
          {"currency_rates", Json::object()}, {"currencies", Json::object()}};
}

// The code doubles as the symbol. Callers pass upper case, while loaded currencies are found under
// the lower-case code.
Json currency(const std::string& code) {
  return {{"code", code}, {"symbol", code}, {"thousands_separator", ","}, {"decimal_separator", "."},
          {"symbol_on_left", false}, {"space_between_amount_and_symbol", true}, {"decimal_digits", 2}};
}

// The index is part of the parse text, so units made with different indexes do not share a
// pattern.
Json unit(int index, bool with_codes = true) {
  Json item = {{"index", index}, {"format", "{value} u"}, {"parse", {"{NUMBER:value} u" + std::to_string(index)}},
               {"names", {"u"}}};
  // Without codes both fields are absent, not empty, which is the case the loader reports as
  // missing calculation code.
  if (with_codes) {
    item["upgrade_code"] = "{value} / 10";
    item["downgrade_code"] = "{value} * 10";
  }
  return item;
}

// Both calculations return the value unchanged, since these tests look at whether the two ends can
// be found and not at the arithmetic.
Json bridge(const std::string& source, int source_index, const std::string& target, int target_index) {
  return {{"source", {{"name", source}, {"index", source_index}}},
          {"target", {{"name", target}, {"index", target_index}}},
          {"to_source_calculation", "{value}"},
          {"to_target_calculation", "{value}"}};
}

// Keeps the engine together with the lines its loading produced, so a test can check what was kept
// and what was reported.
struct Loaded {
  CalcEngine engine;
  std::vector<testing::LogRecorder::Line> log;
};

// The recorder is made before the engine so that it sees the lines written while loading. The
// document goes through dump(), so the loader gets plain text just as it would from a real
// configuration.
Loaded load(const Json& document) {
  testing::LogRecorder log;
  CalcEngine engine = CalcEngine::load_from_json(document.dump());
  return {std::move(engine), log.lines()};
}

Texts messages(const Loaded& loaded) {
  Texts out;
  for (const auto& line : loaded.log) out.push_back(line.message);
  return out;
}

// Each row damages one entry and expects exactly one line, so an extra report about a good
// neighbour fails as well. Only the start of the message is compared, because the rest may hold
// the regex library's own wording.
TEST(ConfigLoader, ReportsEachFaultyEntryAndLoadsTheRest) {
  const struct {
    std::string what;
    std::function<void(Json&)> change;
    std::string message;  // the start of the one line logged
    quelto::log::Level level;
  } cases[] = {
      {"alias", [](Json& d) { d["alias"] = {{"(", "x"}, {"a", "[OPERATOR:*]"}, {"b", ""}}; },
       "Alias parser error (() ", quelto::log::Level::Error},
      {"language alias", [](Json& d) { d["languages"]["en"]["alias"] = {{"a)", "x"}}; },
       "Alias parser error (a)) ", quelto::log::Level::Error},
      {"currency alias", [](Json& d) {
         // Alias targets are looked up by lower-case code, so "TRY" is not found while "try" is.
         // That is why one of these two aliases is reported and the other is not.
         d["currencies"] = {{"TRY", currency("TRY")}};
         d["currency_alias"] = {{"lira", "TRY"}, {"tl", "try"}};
       },
       "'TRY' currency not found at alias", quelto::log::Level::Warn},
      {"rate", [](Json& d) {
         // The same lower-case rule holds for rates: "try" is accepted, and "xyz" names no
         // currency at all.
         d["currencies"] = {{"TRY", currency("TRY")}};
         d["currency_rates"] = {{"xyz", 2.0}, {"try", 7.0}};
       },
       "'xyz' currency not found at rate", quelto::log::Level::Warn},
      {"token pattern", [](Json& d) { d["parse"] = {{"number", {"(", "(?P<DECIMAL>[0-9]+)"}}}; },
       "Token parse regex error (() ", quelto::log::Level::Error},
      {"month 13", [](Json& d) { d["languages"]["en"]["long_months"] = {{"january", 1}, {"smarch", 13}}; },
       "Month not fetched. 13", quelto::log::Level::Warn},
      {"month 0", [](Json& d) { d["languages"]["en"]["short_months"] = {{"nul", 0}}; }, "Month not fetched. 0",
       quelto::log::Level::Warn},
      {"month pattern", [](Json& d) { d["languages"]["en"]["long_months"] = {{"(", 4}}; },
       "Month parser error (() ", quelto::log::Level::Error},
      {"constant", [](Json& d) { d["languages"]["en"]["constant_pair"] = {{"now", 11}, {"never", 12}}; },
       "Constant type not parsed. 12", quelto::log::Level::Error},
      {"rule", [](Json& d) {
         // The rule's text is well formed; its name is what matches no known function.
         d["languages"]["en"]["rules"] = {{"no_such_rule", {{"rules", {"{NUMBER:a} x"}}, {"samples", Json::array()}}}};
       },
       "Function not found : no_such_rule", quelto::log::Level::Warn},
      {"unit", [](Json& d) {
         // Unit 3 sits between good ones, so loading must carry on past it and still report
         // nothing about unit 4.
         d["types"] = {{{"name", "memory"}, {"items", {unit(1), unit(2), unit(3, false), unit(4)}}}};
       },
       "Dynamic type memory:3 has missing calculation code. Please check upgrade_code and downgrade_code fields",
       quelto::log::Level::Warn},
      {"bridge group", [](Json& d) {
         // The source group does not exist, and the message names that group.
         d["types"] = {{{"name", "memory"}, {"items", {unit(1)}}}};
         d["type_conversion"] = {bridge("x", 1, "memory", 1)};
       },
       "x type not defined", quelto::log::Level::Warn},
      {"bridge index", [](Json& d) {
         // Here the group exists but has no unit 9. The message again gives the group alone, so it
         // does not tell a missing index from a missing group.
         d["types"] = {{{"name", "memory"}, {"items", {unit(1)}}}};
         d["type_conversion"] = {bridge("memory", 1, "memory", 9)};
       },
       "memory type not defined", quelto::log::Level::Warn},
  };
  for (const auto& c : cases) {
    // A fresh document for each row keeps one row's damage out of the next.
    Json document = tiny_document();
    c.change(document);
    const Loaded loaded = load(document);
    // Must be an ASSERT, since the checks below read log[0]. A failure ends the whole test,
    // leaving later rows unchecked.
    ASSERT_EQ(loaded.log.size(), 1u) << c.what << ": " << ::testing::PrintToString(messages(loaded));
    EXPECT_TRUE(loaded.log[0].message.starts_with(c.message)) << c.what << ": " << loaded.log[0].message;
    EXPECT_EQ(loaded.log[0].level, c.level) << c.what;
    EXPECT_EQ(loaded.log[0].target, "tallivore::config") << c.what;
  }
}

// Puts many of the faults from the table above into one document and looks at the filled tables
// instead of the log.
TEST(ConfigLoader, FaultyEntriesAreLeftOutAndTheOthersKept) {
  Json document = tiny_document();
  document["alias"] = {{"(", "x"}, {"a", "[OPERATOR:*]"}, {"b", ""}};
  document["currencies"] = {{"TRY", currency("TRY")}};
  document["currency_alias"] = {{"lira", "TRY"}, {"tl", "try"}};
  document["currency_rates"] = {{"xyz", 2.0}, {"try", 7.0}};
  document["parse"] = {{"number", {"(", "(?P<DECIMAL>[0-9]+)"}}, {"empty", Json::array()}};
  document["languages"]["en"]["long_months"] = {{"january", 1}, {"smarch", 13}};
  document["languages"]["en"]["constant_pair"] = {{"now", 11}, {"never", 12}};
  // The unit without codes stands in the middle, so a count of 2 below shows that the one after it
  // was still read.
  document["types"] = {{{"name", "memory"}, {"items", {unit(1), unit(3, false), unit(2)}}}};
  const Loaded loaded = load(document);
  const CalcEngine& engine = loaded.engine;
  // The broken pattern leaves no gap, so "a" moves to position 0 and "b" to 1. An empty
  // replacement is valid and means the matched text is removed.
  ASSERT_EQ(engine.alias_regex.size(), 2u);
  EXPECT_EQ(engine.alias_regex[0].replacement, "[OPERATOR:*]");
  EXPECT_EQ(engine.alias_regex[1].replacement, "");
  EXPECT_EQ(engine.currency_alias.size(), 1u);
  EXPECT_EQ(engine.currency_alias.at("tl")->code, "TRY");
  EXPECT_EQ(engine.currency_rate.size(), 1u);
  // The one rate left is the 7.0 given for "try"; "xyz" did not create a key.
  EXPECT_EQ(engine.currency_rate.begin()->second, 7.0);
  EXPECT_EQ(engine.token_parse_regex.at("number").size(), 1u);
  // A group with an empty list still gets its entry, so at() does not throw.
  EXPECT_TRUE(engine.token_parse_regex.at("empty").empty());
  // One month was named correctly, yet there are twelve slots: the position is the month number
  // minus one, whether or not a name was given. Month 13 has no slot to go to.
  ASSERT_EQ(engine.month_regex.at("en").size(), 12u);
  EXPECT_EQ(engine.month_regex.at("en")[0].long_name, "january");
  // Value 11 is accepted and 12 is refused, so the pair for "never" is missing and not stored
  // under some fallback.
  EXPECT_EQ(engine.constant_pair.at("en"), (std::map<std::string, uint8_t>{{"now", 11}}));
  EXPECT_EQ(engine.types.at("memory").size(), 2u);
  EXPECT_EQ(engine.rule.at("en").size(), 0u);  // a language without rules still has its list
  EXPECT_EQ(engine.language_alias_regex.at("en").size(), 0u);
  EXPECT_EQ(engine.format.at("en").language, "en");
}

// The JSON type keeps insertion order, so the document really lists zeta before alpha; the sorted
// order in the log therefore comes from the loading. Unknown function names are used because each
// one leaves a line showing when it was visited.
TEST(ConfigLoader, RulesAreVisitedInNameOrder) {
  Json document = tiny_document();
  const Json rule = {{"rules", {"{NUMBER:a} x"}}, {"samples", Json::array()}};
  document["languages"]["en"]["rules"] = {{"zeta", rule}, {"alpha", rule}, {"mid", rule}};
  // Turkish starts as a full copy of English, so it has the required fields, and then gets its own
  // rules.
  document["languages"]["tr"] = document["languages"]["en"];
  document["languages"]["tr"]["rules"] = {{"beta", rule}};
  const Loaded loaded = load(document);
  EXPECT_EQ(messages(loaded), (Texts{"Function not found : alpha", "Function not found : mid",
                                     "Function not found : zeta", "Function not found : beta"}));
  EXPECT_TRUE(loaded.engine.rule.at("tr").empty());
}

// The same word stands for * in English and / in Turkish, so the operator found in the finished
// pattern shows whose aliases were applied.
TEST(ConfigLoader, UnitPatternsAreReadAsEnglishAndTheLaterUnitWins) {
  Json document = tiny_document();
  // The minimal document has no token patterns, and without them the unit's text could not be
  // split into a number and an operator.
  document["parse"] = Json::parse(builtin_config_text())["parse"];
  document["languages"]["tr"] = document["languages"]["en"];
  document["languages"]["en"]["alias"] = {{"zap", "[OPERATOR:*]"}};
  document["languages"]["tr"]["alias"] = {{"zap", "[OPERATOR:/]"}};
  Json replaced = unit(1);
  replaced["format"] = "{value} again";
  replaced["parse"] = {"{NUMBER:value} zap"};
  // Both units have index 1. The second replaces the first as a whole, so its format and its
  // single pattern are the ones checked below.
  document["types"] = {{{"name", "g"}, {"items", {unit(1), replaced}}}};
  const Loaded loaded = load(document);
  const auto& only = loaded.engine.types.at("g");
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only.at(1)->format, "{value} again");
  ASSERT_EQ(only.at(1)->parse.size(), 1u);
  const auto& pattern = only.at(1)->parse[0];
  // One token is the number field, the other the operator that "zap" was turned into before the
  // pattern was stored.
  ASSERT_EQ(pattern.size(), 2u);
  EXPECT_EQ(pattern[0]->field_name(), "value");
  EXPECT_EQ(testing::tagged(*pattern[1]->token_type), "OPERATOR *");
}

TEST(ConfigLoader, TheLastNameOfAMonthWinsItsPattern) {
  const CalcEngine engine = testing::tokenizer_engine();
  // Position 1 is February. A month holds a single pattern, so a later name for it takes over the
  // matching: the spelling with ş is found, and the one with a plain s is not.
  const auto& february = engine.month_regex.at("tr")[1];
  EXPECT_EQ(february.month, 2);
  EXPECT_EQ(february.long_name, "şubat");
  EXPECT_EQ(february.short_name, "şub");
  EXPECT_TRUE(february.pattern.is_match("3 şubat"));
  EXPECT_FALSE(february.pattern.is_match("3 subat"));
}

// A second call replaces the earlier date patterns instead of adding to them, so the rule appears
// once and holds the two patterns of the last call. It must stay at the end of the list.
TEST(ConfigLoader, DatePatternsAreTheLastRuleOnce) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.register_date_patterns("en", {"{NUMBER:day} {MONTH:month}"});
  engine.register_date_patterns("en", {"{MONTH:month} {NUMBER:day}", "{NUMBER:day}/{NUMBER:month}/{NUMBER:year}"});
  // A language that was not loaded is ignored, and no empty rule list is created for it.
  engine.register_date_patterns("xx", {"{NUMBER:day}"});
  const auto& rules = engine.rule.at("en");
  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(rules.back().name, "small_date");
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(), [](const RuleEntry& r) { return r.name == "small_date"; }), 1);
  ASSERT_EQ(rules.back().patterns.size(), 2u);
  EXPECT_EQ(rules.back().patterns[1].size(), 5u);  // day / month / year
  EXPECT_FALSE(engine.rule.contains("xx"));
}

// Every configured rule finds its function: loading reports nothing.
TEST(ConfigLoader, BuiltInDocumentLoadsCompletely) {
  quelto::log::reset_for_tests();
  testing::LogRecorder log;
  const CalcEngine engine = CalcEngine::with_builtin_config();
  // Faulty entries are dropped with a log line, so an empty log is what shows that nothing in the
  // built-in document was skipped.
  EXPECT_EQ(log.messages(), Texts{});
  EXPECT_EQ(engine.currencies.size(), 161u);
  EXPECT_EQ(engine.currency_alias.size(), 18u);
  EXPECT_EQ(engine.currency_rate.size(), 32u);
  EXPECT_EQ(engine.timezones.size(), 191u);
  EXPECT_EQ(engine.alias_regex.size(), 8u);
  EXPECT_EQ(engine.language_alias_regex.at("en").size(), 9u);
  EXPECT_EQ(engine.language_alias_regex.at("tr").size(), 14u);
  // Compared as a whole map, so a missing group, an extra one and a wrong count all fail. The same
  // holds for the units further down.
  const std::map<std::string, size_t> patterns = {{"atom", 1}, {"comment", 1}, {"field", 2},   {"money", 5},
                                                  {"number", 4}, {"operator", 1}, {"percent", 2}, {"text", 1},
                                                  {"time", 5},   {"timezone", 1}, {"whitespace", 1}};
  std::map<std::string, size_t> loaded_patterns;
  for (const auto& [group, list] : engine.token_parse_regex) loaded_patterns[group] = list.size();
  EXPECT_EQ(loaded_patterns, patterns);
  for (const char* language : {"en", "tr"}) {
    EXPECT_EQ(engine.month_regex.at(language).size(), 12u) << language;
    EXPECT_EQ(engine.word_group.at(language).size(), 5u) << language;
    EXPECT_EQ(engine.format.at(language).language, language);
  }
  EXPECT_EQ(engine.constant_pair.at("en").size(), 18u);
  EXPECT_EQ(engine.constant_pair.at("tr").size(), 17u);
  EXPECT_EQ(engine.format.at("en").duration.size(), 14u);
  EXPECT_EQ(engine.format.at("tr").duration.size(), 7u);
  const std::map<std::string, size_t> units = {{"imperial-unit-length", 5}, {"imperial-unit-weight", 3},
                                               {"memory", 10}, {"metric-length", 7}, {"metric-weight", 8}};
  std::map<std::string, size_t> loaded_units;
  for (const auto& [group, list] : engine.types) loaded_units[group] = list.size();
  EXPECT_EQ(loaded_units, units);
  EXPECT_EQ(engine.type_conversion.size(), 2u);

  // The configured rules in name order, each with its function, then the
  // date rule: five patterns in English, three in Turkish.
  for (const auto& [language, count] : {std::pair<std::string, size_t>{"en", 5}, {"tr", 3}}) {
    Texts expected;
    // The expected names come from the parsed document, not from a fixed list, so adding a rule
    // there needs no change here.
    for (const auto& [name, rule] : engine.json_data.languages.at(language).rules) expected.push_back(name);
    expected.push_back("small_date");
    Texts names;
    // Names are taken in stored order, so the comparison covers both the order and any rule that
    // was lost.
    for (const auto& rule : engine.rule.at(language)) {
      names.push_back(rule.name);
      EXPECT_NE(rule.function, nullptr) << rule.name;
    }
    EXPECT_EQ(names, expected) << language;
    EXPECT_EQ(engine.rule.at(language).back().patterns.size(), count) << language;
  }
  quelto::log::reset_for_tests();
}

}  // namespace
}  // namespace tallivore
