// Letters whose lower- or upper-case form has another length in bytes
// ("ẞ" lower-cases to the shorter "ß", "ΐ" upper-cases to three
// characters). Month names are found in a lower-cased copy of the line and
// zone names in an upper-cased one; what they find must still name the
// right stretch of the line itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculator/line_result.h"
#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/tools/utf8_chars.h"

namespace tallivore {
namespace {

struct ShiftedRange {
  size_t start, end;
  std::string what;
  bool operator==(const ShiftedRange&) const = default;
};

// The line's tokens and spans from `bytes` and `chars` on, moved back by
// that much: what the line gives after a leading word, made comparable with
// what it gives without that word.
std::vector<ShiftedRange> ranges_after(const CalcLineResult& line, size_t bytes, size_t chars) {
  std::vector<ShiftedRange> out;
  for (const auto& t : line.tokens)
    if (t->start >= bytes)
      out.push_back({t->start - bytes, t->end - bytes,
                     (t->status == TokenStatus::Removed ? "removed " : "token ") + t->original_text});
  for (const auto& s : line.spans)
    if (s.start >= chars) out.push_back({s.start - chars, s.end - chars, "span " + std::to_string(s.kind)});
  return out;
}

TEST(CaseLength, LettersThatChangeLengthWithCaseShiftNothing) {
  CalcEngine engine = CalcEngine::with_builtin_config();
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  const struct {
    std::string word;  // stands before the line
    std::string line;
    std::string answer;
  } cases[] = {
      {"ΐ", "12:00 est", "12:00:00 EST"},                      // upper-cased it grows
      {"ıſ", "12:00 est", "12:00:00 EST"},                     // upper-cased they shrink
      {"ŉŉ", "10:30 pm cet to gmt+3", "00:30:00 GMT+3"},       // upper-cased they grow
      {"ẞẞẞ", "5 may", "5 May"},                               // lower-cased they shrink
      {"İİ", "5 may", "5 May"},                                // lower-cased they grow
      {"\u212A", "1 january 2020 + 1 day", "2 Jan 2020"},      // the Kelvin sign lower-cases to k
      {"ΐẞ", "may 5, 2021", "5 May 2021"},
      {"ẞ ΐ ı", "5 mar 2021 + 1 day", "6 Mar 2021"},
      {"ΐİ", "12:00 cet + 1 hour", "13:00:00 CET"},
  };
  for (const auto& c : cases) {
    const CalcResult plain = engine.run_text("en", c.line);
    const std::string odd_text = c.word + " " + c.line;
    const CalcResult odd = engine.run_text("en", odd_text);
    ASSERT_TRUE(plain.lines.front() && odd.lines.front()) << odd_text;
    const CalcLineResult& without = *plain.lines.front();
    const CalcLineResult& with = *odd.lines.front();
    ASSERT_TRUE(without.result) << c.line << ": " << without.result.error();
    EXPECT_EQ(without.result->first, c.answer) << c.line;
    ASSERT_TRUE(with.result) << odd_text << ": " << with.result.error();
    EXPECT_EQ(with.result->first, c.answer) << odd_text;
    // Past the leading word, the same tokens and spans at the same places.
    const size_t bytes = c.word.size() + 1;
    const size_t chars = char_count(c.word) + 1;
    EXPECT_EQ(ranges_after(with, bytes, chars), ranges_after(without, 0, 0)) << odd_text;
  }
}

// Where the copy's lengths do not add up to the text's (ICU replaces bytes
// that are not UTF-8, and the copy grows), offsets still name a stretch of
// the text.
TEST(CaseLength, ACopyThatCannotBeMappedBackStaysWithinTheText) {
  for (const std::string text : {"\xe2\x82\xf8\xba" "may", "\x80\x8d\xf0\x9f" "GMT"}) {
    for (const CaseCopy& copy : {CaseCopy::lower(text), CaseCopy::upper(text)}) {
      ASSERT_GT(copy.text().size(), text.size()) << text;
      for (size_t at = 0; at <= copy.text().size(); ++at) {
        EXPECT_LE(copy.original_start(at), text.size()) << text << " at " << at;
        EXPECT_LE(copy.original_end(at), text.size()) << text << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tallivore
