// CalcEngine: the calculator in one object. It holds the language
// configuration compiled into lookup tables (patterns, aliases, months, word
// groups, rules, units, currencies, zones) and the settings the host feeds
// it before each calculation: the decimal and digit-group marks, the local
// zone and the currency rates. It is built once, from the built-in
// configuration, and is used by one thread at a time; it takes no locks.
//
// Every table is an ordered map walked in ascending key order (texts by
// their bytes, unit indexes by value, currencies by code); where entries
// compete, that order decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculator/config/json_constant.h"
#include "calculator/config/tables.h"
#include "calculator/line_result.h"
#include "calculator/regex.h"
#include "calculator/types.h"
#include "common/clock.h"

namespace tallivore {

struct CalcSession;

// How much text one calculation reads, sized by measured time so that no
// text takes more than about a tenth of a second. Most of a line's cost
// grows with its length (1 to 2 µs a byte); each line has a fixed cost
// (10 to 20 µs, counted as `kLineCostBytes` bytes); and the unit and rule
// stages, which look through the line once for every phrase they replace,
// add work that grows with the square of a line of many phrases (4 to 20 ns
// a token looked at, more in longer lines: `kWorkPerByte` of them count as
// a byte). A line counts against the text with its length,
// `kLineCostBytes` and its work. A line longer than `kMaxLineBytes` is not
// read and answers nothing (an absent result entry, as an empty line
// gives). The line whose length or work takes the text past
// `kMaxTextBytes` answers nothing, and no line after it is visited: the
// rest of the text is not even split into lines. A pasted column of 4,000
// numbers (28 KB) is one line that is read; a line of phrases such as
// "1 day" said 250 times (1.5 KB) does about the most work a line may do.
extern const size_t kMaxLineBytes;  // 28 KB
extern const size_t kMaxTextBytes;  // 40 KB
extern const size_t kLineCostBytes;
extern const size_t kWorkPerByte;

// How a number result is written: fraction digits, whether an all-zero
// fraction is left out, whether the fraction is rounded.
struct DisplayFormat {
  uint8_t decimal_digits = 2;
  bool remove_fract_if_zero = true;
  bool use_fract_rounding = true;
};

// Money takes its digit count from the currency.
struct MoneyDisplayFormat {
  bool remove_fract_if_zero = false;
  bool use_fract_rounding = true;
};

struct CurrencyByCode {
  bool operator()(const CurrencyRef& a, const CurrencyRef& b) const { return a->code < b->code; }
};

class CalcEngine {
 public:
  // The engine of a configuration document before its sections are compiled:
  // the document kept whole, every table empty, every setting at its default.
  explicit CalcEngine(JsonConstant document);

  // Installs the calculator's logger for the process and builds the engine
  // from the built-in configuration.
  static CalcEngine with_builtin_config();

  // Builds an engine from a configuration document. A document that cannot
  // be read stops the program with "JSON parse error: " and the reader's
  // message.
  static CalcEngine load_from_json(std::string_view document);

  // Installs the language's date rule "small_date" with these patterns as
  // its last rule, in place of an earlier one; a language the document does
  // not define gets nothing.
  void register_date_patterns(const std::string& language, const std::vector<std::string>& patterns);

  void set_decimal_mark(std::string mark) { decimal_separator = std::move(mark); }
  void set_digit_group_mark(std::string mark) { thousand_separator = std::move(mark); }

  // Reads a zone abbreviation ("CET") or a GMT offset ("GMT+3") out of
  // `zone` and makes it the current zone; on failure the zone stays as it
  // was and the answer is "Timezone information not found".
  std::expected<void, std::string> apply_timezone(std::string zone);

  // Sets the rate of the currency a code, alias or sign names; false, and
  // nothing changes, when no currency answers to it.
  bool store_currency_rate(std::string_view currency, double rate);

  // The currency an alias ("euro", "$") or code ("EUR", any case) names.
  CurrencyRef find_currency(std::string_view text) const;

  // Runs every line of `text` in `language` through the tokenizer, the
  // parser and the evaluator; variables live for this one call.
  CalcResult run_text(std::string_view language, std::string_view text) const;
  // Runs the session's lines from its current one; each line sees the
  // variables the lines before it stored.
  CalcResult run_session(CalcSession& session) const;
  // The number one line of formula text (in "en") evaluates to; the texts
  // "Multiline calculation not supported", "Calculation empty",
  // "Syntax error", "Number not found", or the parser's or evaluator's.
  std::expected<double, std::string> eval_single_expression(std::string_view text) const;

  // The configuration and its compiled tables.
  JsonConstant json_data;
  std::map<std::string, JsonFormat> format;  // by language
  std::map<std::string, CurrencyRef> currencies;  // by lower-case code
  std::map<std::string, CurrencyRef> currency_alias;
  std::map<std::string, int32_t> timezones;  // abbreviation to minutes east of UTC
  // Units of the currency per one unit of the reference currency (usd 1.0).
  std::map<CurrencyRef, double, CurrencyByCode> currency_rate;
  std::map<std::string, std::vector<Regex>> token_parse_regex;  // by regex group
  std::map<std::string, std::map<std::string, std::vector<std::string>>> word_group;  // by language
  std::map<std::string, std::map<std::string, uint8_t>> constant_pair;  // by language
  std::map<std::string, std::vector<AliasPattern>> language_alias_regex;  // by language
  std::vector<AliasPattern> alias_regex;
  std::map<std::string, std::vector<RuleEntry>> rule;  // by language
  std::map<std::string, std::map<size_t, DynamicTypeRef>> types;  // group to unit index to unit
  std::vector<TypeConversion> type_conversion;
  std::map<std::string, std::vector<MonthPattern>> month_regex;  // by language

  // The settings the host changes.
  std::string decimal_separator = ",";
  std::string thousand_separator = ".";
  std::string timezone = "UTC";
  int32_t timezone_offset = 0;
  DisplayFormat number_format;
  DisplayFormat percent_format;
  MoneyDisplayFormat money_format;

  // Where "today" and "now" come from; tests set a fixed clock.
  const quelto::common::Clock* clock = &quelto::common::system_clock();
};

}  // namespace tallivore
