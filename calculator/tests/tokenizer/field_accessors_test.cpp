/*
 * Runs the field accessors, which take a named token out of a rule's fields and hand back its
 * value, against one shared set of sample tokens. The samples map holds a token of each kind,
 * variables holding such values, and two empty forms. A first test crosses the accessors with the
 * samples and looks at presence alone. The later tests look at the values handed back and at the
 * conversions that depend on the engine: currencies by word, numbers cut to unsigned, and bare
 * hours read in the engine's time zone.
 */
#include "calculator/tokenizer/tools/field_accessors.h"

#include <cmath>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using namespace std::chrono;

// Position 0-1 and text "t" are fillers shared by the samples, so the accessors' answers can
// differ by value alone.
TokenInfoRef token(TokenValue value) { return std::make_shared<TokenInfo>(TokenInfo{0, 1, std::move(value), "t"}); }

// Puts the node behind a variable named v, so an accessor has to look through the variable to
// reach the value.
TokenInfoRef holding(AstNode node) {
  return token(TokenValue::Variable{testing::variable_holding({"v"}, std::move(node))});
}

// Files the token under "f", the name the tests ask for. Asking for another name, or passing an
// empty RuleFields, is the absent case.
RuleFields one(TokenInfoRef field) { return RuleFields{{{"f", std::move(field)}}}; }

// 3600 seconds into the day is 01:00:00, so the time of day differs from midnight and losing it
// would show.
const CalendarDateTime kInstant{CalendarDate(2024y / March / 5), 3600, 0};

// Every kind of token and of variable the accessors may meet.
std::map<std::string, TokenInfoRef> samples(const CalcEngine& engine) {
  // The money token and the money variable share this currency with the engine, so the map is tied
  // to the engine it was built from.
  const CurrencyRef eur = engine.currencies.at("eur");
  const auto unit = std::make_shared<DynamicType>();
  // The keys are the names that the accepted sets below refer to, so renaming one here means
  // renaming it there. The last two entries are the empty forms: a variable whose node is
  // default-made and a token with no value. No accepted set lists them, so an accessor must answer
  // them with nothing.
  return {
      {"number", token(TokenValue::Number{12.5})},
      {"percent", token(TokenValue::Percent{20})},
      {"money", token(TokenValue::Money{3, eur})},
      {"text", token(TokenValue::Text{"EUR"})},
      {"time", token(TokenValue::Time{kInstant, {"UTC", 0}})},
      {"date", token(TokenValue::Date{kInstant.date, {"UTC", 0}})},
      {"date_time", token(TokenValue::DateTime{kInstant, {"UTC", 0}})},
      {"duration", token(TokenValue::Duration{{90, 0}})},
      {"unit", token(TokenValue::DynamicType{2, unit})},
      {"zone", token(TokenValue::Timezone{"CET", 60})},
      {"month", token(TokenValue::Month{3})},
      {"number_variable", holding(testing::item_node(TokenValue::Number{4}, item_type::kNumber, "NUMBER"))},
      {"percent_variable", holding(testing::item_node(TokenValue::Percent{5}, item_type::kPercent, "PERCENT"))},
      {"money_variable", holding(testing::item_node(TokenValue::Money{6, eur}, item_type::kMoney, "MONEY"))},
      {"time_variable",
       holding(testing::item_node(TokenValue::Time{kInstant, {"UTC", 0}}, item_type::kTime, "TIME"))},
      {"date_variable",
       holding(testing::item_node(TokenValue::Date{kInstant.date, {"UTC", 0}}, item_type::kDate, "DATE"))},
      {"date_time_variable", holding(testing::item_node(TokenValue::DateTime{kInstant, {"UTC", 0}},
                                                        item_type::kDateTime, "DATE_TIME"))},
      {"duration_variable",
       holding(testing::item_node(TokenValue::Duration{{60, 0}}, item_type::kDuration, "DURATION"))},
      {"unit_variable", holding(testing::item_node(TokenValue::DynamicType{7, unit}, item_type::kDynamicType,
                                                   "DYNAMIC_TYPE"))},
      {"month_variable", holding(AstNode::Month{4})},
      {"symbol_variable", holding(AstNode::Symbol{"EUR"})},
      {"empty_variable", holding(AstNode())},
      {"no_value", std::make_shared<TokenInfo>(TokenInfo{0, 1, std::nullopt, "t"})},
  };
}

// Which samples each accessor reads; every other sample gives nothing.
TEST(FieldAccessors, EachReadsItsKindAndNothingElse) {
  const CalcEngine engine = testing::tokenizer_engine();
  using Reader = std::function<bool(const RuleFields&)>;
  // Accessors return optionals or a currency reference; each lambda reduces that to "gave
  // something", which lets one loop drive them all. Two rows capture the engine because their
  // accessors need it for the lookup.
  const struct {
    std::string accessor;
    Reader read;
    // Several sets hold more than one kind. Currency takes the text token "EUR" but not
    // symbol_variable, which holds the same word, and unsigned takes months as well as numbers.
    std::set<std::string> accepted;
  } cases[] = {
      {"number", [](const RuleFields& f) { return field_number("f", f).has_value(); }, {"number", "number_variable"}},
      {"percent", [](const RuleFields& f) { return field_percent("f", f).has_value(); },
       {"percent", "percent_variable"}},
      {"money", [](const RuleFields& f) { return field_money_currency("f", f).has_value(); },
       {"money", "money_variable"}},
      {"currency", [&](const RuleFields& f) { return field_currency(engine, "f", f) != nullptr; },
       {"money", "text", "money_variable"}},
      {"text", [](const RuleFields& f) { return field_text("f", f).has_value(); }, {"text"}},
      {"time", [](const RuleFields& f) { return field_time("f", f).has_value(); }, {"time", "time_variable"}},
      {"date", [](const RuleFields& f) { return field_date("f", f).has_value(); }, {"date", "date_variable"}},
      {"date_time", [](const RuleFields& f) { return field_date_time("f", f).has_value(); },
       {"date_time", "date_time_variable"}},
      {"duration", [](const RuleFields& f) { return field_duration("f", f).has_value(); },
       {"duration", "duration_variable"}},
      {"unit", [](const RuleFields& f) { return field_dynamic_type("f", f).has_value(); },
       {"unit", "unit_variable"}},
      {"zone", [](const RuleFields& f) { return field_timezone("f", f).has_value(); }, {"zone"}},
      {"unsigned", [](const RuleFields& f) { return field_unsigned("f", f).has_value(); },
       {"number", "number_variable", "month", "month_variable"}},
      {"time_or_hours", [&](const RuleFields& f) { return field_time_or_hours(engine, "f", f).has_value(); },
       {"number", "number_variable", "time", "time_variable"}},
  };
  for (const auto& c : cases) {
    // Equality with contains() tests both directions at once: a listed sample that gives nothing
    // fails, and so does an unlisted one that gives something. A new sample is therefore checked
    // against each accessor as soon as it is in the map.
    for (const auto& [name, sample] : samples(engine))
      EXPECT_EQ(c.read(one(sample)), c.accepted.contains(name)) << c.accessor << " on " << name;
    EXPECT_FALSE(c.read(RuleFields{})) << c.accessor << " on an absent name";
  }
}

// The table above would pass if an accessor returned the wrong number, so the contents are
// compared here, for plain tokens and for variables.
TEST(FieldAccessors, HandBackTheValues) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto s = samples(engine);
  EXPECT_EQ(field_number("f", one(s.at("number"))), 12.5);
  EXPECT_EQ(field_number("f", one(s.at("number_variable"))), 4);
  EXPECT_EQ(field_percent("f", one(s.at("percent"))), 20);
  EXPECT_EQ(field_money_currency("f", one(s.at("money_variable")))->amount, 6);
  EXPECT_EQ(field_text("f", one(s.at("text"))), "EUR");
  EXPECT_EQ(field_duration("f", one(s.at("duration"))), (SignedDuration{90, 0}));
  EXPECT_EQ(field_dynamic_type("f", one(s.at("unit_variable")))->value, 7);
  EXPECT_EQ(field_timezone("f", one(s.at("zone")))->offset, 60);
  EXPECT_EQ(field_date("f", one(s.at("date")))->date, kInstant.date);
  EXPECT_FALSE(field_number("g", one(s.at("number"))));  // names are compared exactly
}

TEST(FieldAccessors, CurrencyByCodeAliasOrAmount) {
  const CalcEngine engine = testing::tokenizer_engine();
  const CurrencyRef eur = engine.currencies.at("eur");
  // Code in either case, alias and symbol must all lead to the engine's own entry, the one stored
  // under the lower-case key "eur".
  for (const char* word : {"EUR", "eur", "euro", "€"})
    EXPECT_EQ(field_currency(engine, "f", one(token(TokenValue::Text{word}))), eur) << word;
  // An unknown word is an ordinary miss that gives null, not an error.
  EXPECT_EQ(field_currency(engine, "f", one(token(TokenValue::Text{"apples"}))), nullptr);
}

// Converting a double outside the target's range to an integer is undefined in C++, so the limits
// have to be applied before the cast. 12.9 loses its fraction and becomes 12, -3 and NaN become 0,
// and 5e9 stops at 4294967295, the largest 32-bit value.
TEST(FieldAccessors, UnsignedTruncatesAndSaturates) {
  const struct {
    double number;
    uint32_t expected;
  } cases[] = {{12.9, 12}, {-3, 0}, {0, 0}, {NAN, 0}, {5e9, 4294967295u}, {4294967295.5, 4294967295u}};
  for (const auto& c : cases)
    EXPECT_EQ(field_unsigned("f", one(token(TokenValue::Number{c.number}))), c.expected) << c.number;
  // Months come back as their own number, 3 and 11, whether in a token or behind a variable.
  EXPECT_EQ(field_unsigned("f", one(token(TokenValue::Month{3}))), 3u);
  EXPECT_EQ(field_unsigned("f", one(holding(AstNode::Month{11}))), 11u);
}

TEST(FieldAccessors, BareHoursAreWallClockHoursOfTheEngineZone) {
  CalcEngine engine = testing::tokenizer_engine();
  // The same fields are read twice, before and after the zone changes, so a different answer can
  // come only from the engine.
  const RuleFields fifteen = one(token(TokenValue::Number{15}));
  auto at = field_time_or_hours(engine, "f", fifteen);
  ASSERT_TRUE(at);
  // In UTC, hour 15 is 15 * 3600 = 54000 seconds into the engine's current day, which the fixture
  // holds at 5 March 2024.
  EXPECT_EQ(at->instant, (CalendarDateTime{CalendarDate(2024y / March / 5), 15 * 3600, 0}));
  EXPECT_EQ(at->zone, (TimeOffset{"UTC", 0}));

  ASSERT_TRUE(engine.apply_timezone("CET"));
  at = field_time_or_hours(engine, "f", fifteen);
  ASSERT_TRUE(at);
  // CET is 60 minutes ahead, so 15:00 on the wall is stored as 14:00 UTC, 50400 seconds. Printing
  // adds the offset back, which gives 15:00:00 again.
  EXPECT_EQ(at->instant.seconds, 14u * 3600);
  EXPECT_EQ(TokenValue(TokenValue::Time{at->instant, at->zone}).to_text(), "15:00:00 CET");

  // A token that is already a time keeps its instant and its own zone, although the engine is now
  // set to CET.
  at = field_time_or_hours(engine, "f", one(token(TokenValue::Time{kInstant, {"EST", -300}})));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->instant, kInstant);
  EXPECT_EQ(at->zone, (TimeOffset{"EST", -300}));
  // 24 lies past the last hour of a day and gives nothing instead of rolling over to the next day.
  EXPECT_FALSE(field_time_or_hours(engine, "f", one(token(TokenValue::Number{24}))));
}

}  // namespace
}  // namespace tallivore
