// The parsers of words and marks: month names, words and constant words,
// comments, white space and operators.
#include <algorithm>
#include <string>

#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"
#include "calculator/tokenizer/tools/clock_now.h"
#include "calculator/tokenizer/tools/utf8_chars.h"

namespace tallivore {
namespace {

// Constant codes of the words that stand for a date or a time.
constexpr uint8_t kToday = 8;
constexpr uint8_t kTomorrow = 9;
constexpr uint8_t kYesterday = 10;
constexpr uint8_t kNow = 11;

constexpr int64_t kSecondsPerDay = 86'400;

// The value behind a constant code, or none when the code is not one of the four above. The clock
// is read once per call. The day is that of the UTC clock; the engine's zone is attached to the
// value and does not move the date.
std::optional<TokenValue> constant_value(const CalcEngine& engine, uint8_t code) {
  const CalendarDateTime now = utc_now(engine);
  switch (code) {
    case kToday:
      return TokenValue::Date{now.date, current_zone(engine)};
    case kTomorrow:
      return TokenValue::Date{shifted(now, kSecondsPerDay).date, current_zone(engine)};
    case kYesterday:
      return TokenValue::Date{shifted(now, -kSecondsPerDay).date, current_zone(engine)};
    case kNow:
      return TokenValue::Time{now, current_zone(engine)};
    default:
      return std::nullopt;  // duration words stay words
  }
}

// Looks the word up exactly as written in the table of the line's language. A code found here may
// still have no value in constant_value, and the word is then kept as text.
std::optional<uint8_t> constant_code(const CalcEngine& engine, const std::string& language, const std::string& word) {
  const auto table = engine.constant_pair.find(language);
  if (table == engine.constant_pair.end()) return std::nullopt;
  const auto entry = table->second.find(word);
  if (entry == table->second.end()) return std::nullopt;
  return entry->second;
}

// A token without a value over every match: it keeps later parsers off the
// text.
void reserve_matches(LineTokenizer& tokenizer, const std::vector<Regex>& patterns, std::optional<SpanKind> kind) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const RegexGroup whole = match.whole();
      // Only a stretch that was really taken is highlighted; a refused one already belongs to an
      // earlier token.
      if (!tokenizer.add_token(whole.start, whole.end, std::nullopt, std::string(whole.text))) continue;
      if (kind) tokenizer.spans.add_span(whole, *kind);
    }
  }
}

}  // namespace

// Changing case can change the byte length of a UTF-8 character, so positions in the copy cannot
// be used on the line directly. The end is held at or above the start because end - start is
// unsigned: a start of 4 and an end of 3 give an empty stretch at 4 and not a huge length.
RegexGroup in_original(const CaseCopy& copy, std::string_view line, const RegexGroup& found) {
  const size_t start = copy.original_start(found.start);
  const size_t end = std::max(start, copy.original_end(found.end));
  return RegexGroup{start, end, line.substr(start, end - start)};
}

// Each month has its own pattern, and the month's number comes from the table entry, not from the
// matched text. A language without month patterns adds no tokens.
void month_name_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const CaseCopy& lowered) {
  const auto months = engine.month_regex.find(tokenizer.language);
  if (months == engine.month_regex.end()) return;
  for (const auto& month : months->second) {
    for (const auto& match : month.pattern.captures_all(lowered.text())) {
      const RegexGroup found = match.whole();
      if (found.start == found.end) continue;  // a month without names matches only empty text
      const RegexGroup whole = in_original(lowered, tokenizer.line, found);
      if (!tokenizer.add_token(whole.start, whole.end, TokenValue::Month{month.month}, std::string(found.text)))
        continue;
      tokenizer.spans.add_span(whole, SpanKind::Month);
    }
  }
}

// As the first group of the regex stage, this keeps numbers and words inside a comment from
// becoming tokens of their own.
void comment_regex_parser(const CalcEngine&, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  reserve_matches(tokenizer, patterns, SpanKind::Comment);
}

// White space is held without a highlight, which keeps the operator patterns, run next, from
// taking it as a mark.
void whitespace_regex_parser(const CalcEngine&, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  reserve_matches(tokenizer, patterns, std::nullopt);
}

// Case matters for constant words: "today" is a date, "Today" a word.
void text_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const RegexGroup whole = match.whole();
      const auto word = match.named("TEXT");
      if (!word) continue;
      const std::string text(word->text);
      const auto code = constant_code(engine, tokenizer.language, text);
      // Two steps can fail here, the word having no code or the code having no value. Either way
      // the word goes on to become a Text token below.
      if (auto value = code ? constant_value(engine, *code) : std::nullopt) {
        if (tokenizer.add_token(whole.start, whole.end, std::move(*value), std::string(whole.text)))
          tokenizer.spans.add_span(whole, SpanKind::Clock);
        // Reached also when the token was refused: the same stretch would be refused again as a
        // plain word.
        continue;
      }
      if (!tokenizer.add_token(whole.start, whole.end, TokenValue::Text{text}, std::string(whole.text))) continue;
      // A currency name standing alone stays a Text token; only its highlight differs.
      tokenizer.spans.add_span(whole, engine.find_currency(text) ? SpanKind::Currency : SpanKind::Text);
    }
  }
}

// The operator is the first character of the match, read with first_char because a sign may take
// several bytes. An empty match has no such character and is skipped before the call.
void operator_regex_parser(const CalcEngine&, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const RegexGroup whole = match.whole();
      if (whole.start == whole.end) continue;
      if (!tokenizer.add_token(whole.start, whole.end, TokenValue::Operator{first_char(whole.text)},
                               std::string(whole.text)))
        continue;
      tokenizer.spans.add_span(whole, SpanKind::Operator);
    }
  }
}

}  // namespace tallivore
