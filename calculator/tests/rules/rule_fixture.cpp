/*
 * Gives the rule tests an engine with fixed number marks, short builders for values and a text
 * form for results. A case goes from a list of named values to a field map, then through the rule
 * with a new session and tokenizer, and comes back as text to compare.
 */
#include "calculator/tests/rules/rule_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tallivore::testing {

using namespace std::chrono;

// Each value becomes an active token with empty text and zero positions. If a name occurs twice,
// the later value wins.
RuleFields fields_of(const std::vector<Field>& entries) {
  RuleFields fields;
  for (const auto& [name, value] : entries)
    fields.tokens.insert_or_assign(name, std::make_shared<TokenInfo>(TokenInfo{0, 0, value, "", TokenStatus::Active}));
  return fields;
}

// Prints the stored clock without adding the zone, so expected texts show UTC.
std::string stored_text(const CalendarDateTime& at) {
  return format_iso_date(at.date) + " " + format_time_of_day(at);
}

std::string outcome(const std::expected<TokenValue, std::string>& result) {
  if (!result) return "error: " + result.error();
  const TokenValue& v = *result;
  const auto zone_text = [](const TimeOffset& z) { return z.name + " " + std::to_string(z.offset); };
  if (const auto* n = v.get<TokenValue::Number>())
    return fmt::format("NUMBER {} {}", v.to_text(), number_kind_name(n->kind));
  if (const auto* t = v.get<TokenValue::Time>()) return "TIME " + stored_text(t->instant) + " " + zone_text(t->zone);
  if (const auto* t = v.get<TokenValue::DateTime>())
    return "DATE_TIME " + stored_text(t->instant) + " " + zone_text(t->zone);
  if (const auto* d = v.get<TokenValue::Date>()) return "DATE " + format_iso_date(d->date) + " " + zone_text(d->zone);
  return tagged(v);
}

RuleFixture::RuleFixture() : engine(tokenizer_engine()) {
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
}

std::expected<TokenValue, std::string> RuleFixture::call(RuleFunction function, const std::vector<Field>& entries,
                                                         std::string_view language) {
  // A new session for each call keeps the language of one case out of the next. Changes to the
  // engine, such as stored rates, do reach later calls in the same test.
  CalcSession session;
  session.load_text("");
  session.choose_language(language);
  const LineTokenizer tokenizer(engine, session);
  return function(engine, tokenizer, fields_of(entries));
}

void RuleFixture::check(const std::vector<RuleCase>& cases, std::string_view language) {
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(run(cases[i].function, cases[i].fields, language), cases[i].expected) << "case " << i;
}

TokenValue RuleFixture::money(double amount, const std::string& code) const {
  return TokenValue::Money{amount, engine.currencies.at(code)};
}

TokenValue RuleFixture::number(double value, NumberKind kind) { return TokenValue::Number{value, kind}; }

// The date is the day of the fixed clock. The zone is stored without shifting the seconds: 36,000
// with +60 stays 10:00 UTC.
TokenValue RuleFixture::time(uint32_t seconds, TimeOffset zone) {
  return TokenValue::Time{CalendarDateTime{2024y / March / 5, seconds, 0}, std::move(zone)};
}

// The id and tag are not derived from the value, so the caller must pass the pair that fits its
// kind.
TokenValue RuleFixture::variable(TokenValue value, ItemTypeId id, std::string_view tag) {
  return TokenValue::Variable{variable_holding({"v"}, item_node(std::move(value), id, tag))};
}

}  // namespace tallivore::testing
