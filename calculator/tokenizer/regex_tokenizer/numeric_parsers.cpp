// The money, percent and number parsers.
#include <string>

#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"
#include "calculator/tokenizer/tools/number_text.h"

namespace tallivore {
namespace {

// An absent group reads as empty text, so notation_factor can be called without a branch.
std::string_view text_of(const std::optional<RegexGroup>& group) { return group ? group->text : std::string_view(); }

// One way of writing a number with a base. The digits group decides whether the row applies and
// supplies the value; the full group is only highlighted.
struct BaseNumber {
  std::string_view digits_group;
  std::string_view full_group;
  int base;
  NumberKind kind;
};

// The order of the rows is the order of the test in number_regex_parser, which stops at the first
// digits group present.
constexpr BaseNumber kBaseNumbers[] = {
    {"BINARY", "BINARY_FULL", 2, NumberKind::Binary},
    {"HEX", "HEX_FULL", 16, NumberKind::Hexadecimal},
    {"OCTAL", "OCTAL_FULL", 8, NumberKind::Octal},
};

// A number written with a base prefix (0b101, 0x1F, 0o17). Digits that do
// not fit a signed 64-bit integer give no token.
void add_base_number(LineTokenizer& tokenizer, const RegexCaptures& match, const BaseNumber& base,
                     const RegexGroup& digits) {
  // The digits are read in the row's base: "1F" in base 16 gives 1 * 16 + 15 = 31. The value is
  // then stored as a double, which is exact for integers up to 2^53.
  const auto value = read_integer_in_base(digits.text, base.base);
  if (!value) return;
  const RegexGroup whole = match.whole();
  // The token ends with the digits even where the pattern matched further, while its text is that
  // of the whole match.
  if (!tokenizer.add_token(whole.start, digits.end, TokenValue::Number{static_cast<double>(*value), base.kind},
                           std::string(whole.text)))
    return;
  tokenizer.spans.add_span(match.named(base.full_group), SpanKind::Number);
}

void add_decimal_number(const CalcEngine& engine, LineTokenizer& tokenizer, const RegexCaptures& match) {
  const auto digits = match.named("DECIMAL");
  if (!digits) return;
  const auto read = read_numeric_text(engine, digits->text);
  if (!read) return;
  const auto notation = match.named("NOTATION");
  // The factor is multiplied in at once, so the token holds the final amount: 2.5 with a factor of
  // 1000 becomes 2500.
  const double value = *read * notation_factor(text_of(notation));
  const RegexGroup whole = match.whole();
  if (!tokenizer.add_token(whole.start, digits->end, TokenValue::Number{value, NumberKind::Decimal},
                           std::string(whole.text)))
    return;
  tokenizer.spans.add_span(digits, SpanKind::Number);
  tokenizer.spans.add_span(notation, SpanKind::Unit);
}

}  // namespace

// A match becomes money only when its price can be read and the engine knows its currency.
// Otherwise nothing is claimed, and the number group, which runs later, can still take the digits.
void money_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const auto price = match.named("PRICE");
      if (!price) continue;
      auto amount = read_numeric_text(engine, price->text);
      if (!amount) continue;
      const auto notation = match.named("NOTATION");
      if (notation) *amount *= notation_factor(notation->text);
      const auto currency_text = match.named("CURRENCY");
      if (!currency_text) continue;
      CurrencyRef currency = engine.find_currency(currency_text->text);
      if (!currency) continue;
      const size_t end = notation ? notation->end : currency_text->end;
      // The token's text is the price alone, where the percent and number parsers keep the whole
      // match. The highlights come after this call because a refused token must not colour text
      // that another token holds.
      if (!tokenizer.add_token(match.whole().start, end, TokenValue::Money{*amount, std::move(currency)},
                               std::string(price->text)))
        continue;
      tokenizer.spans.add_span(price, SpanKind::Number);
      tokenizer.spans.add_span(currency_text, SpanKind::Currency);
      tokenizer.spans.add_span(notation, SpanKind::Unit);
    }
  }
}

// The value is kept as written, not divided: "15%" gives 15, so whoever calculates with it has to
// divide by 100. The group runs before the number group, which would otherwise take the digits and
// leave the sign behind.
void percent_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const auto number = match.named("NUMBER");
      if (!number) continue;
      const auto value = read_numeric_text(engine, number->text);
      if (!value) continue;
      const RegexGroup whole = match.whole();
      if (!tokenizer.add_token(whole.start, whole.end, TokenValue::Percent{*value}, std::string(whole.text))) continue;
      tokenizer.spans.add_span(number, SpanKind::Number);
      tokenizer.spans.add_span(match.named("PERCENT"), SpanKind::Unit);
    }
  }
}

void number_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      // The first group present decides: binary, hexadecimal, octal, decimal.
      bool based = false;
      for (const auto& base : kBaseNumbers) {
        if (const auto digits = match.named(base.digits_group)) {
          add_base_number(tokenizer, match, base, *digits);
          // Set even when add_base_number made no token. Digits too large for their base are thus
          // dropped and not tried again as a decimal number.
          based = true;
          break;
        }
      }
      if (!based) add_decimal_number(engine, tokenizer, match);
    }
  }
}

}  // namespace tallivore
