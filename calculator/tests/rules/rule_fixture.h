// What the rule function tests share: an engine with the built-in tables
// and a fixed clock, a line tokenizer in a chosen language, fields built
// from values, and one text per outcome so that cases read as tables.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calculator/config/tables.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"

namespace tallivore::testing {

using Field = std::pair<std::string, TokenValue>;

RuleFields fields_of(const std::vector<Field>& entries);

// One call of a rule function and the outcome it must give.
struct RuleCase {
  RuleFunction function;
  std::vector<Field> fields;
  std::string expected;
};

// The stored instant of a time, date or date-time as "2024-03-05 17:00:00".
std::string stored_text(const CalendarDateTime& at);

// "NUMBER 40 Decimal", "MONEY 10 USD", "TIME 2024-03-05 17:00:00 EST -300"
// (the stored UTC instant and the zone), "DATE 1970-01-02 UTC 0",
// "DURATION P1DT3600S", "PERCENT 25%", "error: " and the text.
std::string outcome(const std::expected<TokenValue, std::string>& result);

class RuleFixture {
 public:
  RuleFixture();

  std::expected<TokenValue, std::string> call(RuleFunction function, const std::vector<Field>& entries,
                                              std::string_view language = "en");
  std::string run(RuleFunction function, const std::vector<Field>& entries, std::string_view language = "en") {
    return outcome(call(function, entries, language));
  }
  // Runs each case in `language` and checks its outcome, naming the case by
  // its index when it fails.
  void check(const std::vector<RuleCase>& cases, std::string_view language = "en");

  TokenValue money(double amount, const std::string& code) const;
  static TokenValue number(double value, NumberKind kind = NumberKind::Decimal);
  static TokenValue percent(double value) { return TokenValue::Percent{value}; }
  static TokenValue text(std::string word) { return TokenValue::Text{std::move(word)}; }
  static TokenValue zone(std::string name, int32_t offset) { return TokenValue::Timezone{std::move(name), offset}; }
  static TokenValue duration(int64_t seconds, uint32_t nanoseconds = 0) {
    return TokenValue::Duration{SignedDuration{seconds, nanoseconds}};
  }
  // A time stored as `seconds` past midnight UTC of the fixed clock's day.
  static TokenValue time(uint32_t seconds, TimeOffset zone = {"UTC", 0});
  static TokenValue date(CalendarDate day, TimeOffset zone = {"UTC", 0}) { return TokenValue::Date{day, std::move(zone)}; }
  // A variable whose value is an item showing `value`.
  static TokenValue variable(TokenValue value, ItemTypeId id, std::string_view tag);

  CalcEngine engine;
};

}  // namespace tallivore::testing
