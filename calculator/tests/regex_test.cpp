/*
 * Exercises the regex wrapper through its public calls: compiling, the first match, all matches
 * and errors. One helper turns a pattern into a usable object, the other reduces a list of matches
 * to pairs of offsets. Offsets count bytes while matching works on whole UTF-8 characters, so the
 * texts mix in characters of two and three bytes.
 */
#include "calculator/regex.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tallivore {
namespace {

Regex compiled(std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  EXPECT_TRUE(regex.has_value()) << pattern << ": " << (regex ? "" : regex.error());
  return std::move(*regex);
}

// Each pair is a half-open byte range: the end is one past the last matched byte, so an empty
// match has equal ends.
std::vector<std::pair<size_t, size_t>> spans(const Regex& regex, std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& m : regex.captures_all(text)) out.emplace_back(m.whole().start, m.whole().end);
  return out;
}

TEST(Regex, NamedGroupsReportByteOffsetsAndWhetherTheyTookPart) {
  const Regex regex = compiled("(?P<PRICE>[0-9]+)(?P<NOTATION>k)?\\s*(?P<CURRENCY>\\p{Currency_Symbol})");
  const std::string text = "ödeme 12€";  // "ö" takes two bytes
  const auto match = regex.captures(text);
  ASSERT_TRUE(match);
  // "ödeme " fills the first 7 bytes, "12" the next two, and "€" takes three more, up to 12.
  EXPECT_EQ(match->whole().start, 7u);
  EXPECT_EQ(match->whole().end, 12u);
  EXPECT_EQ(match->named("PRICE")->text, "12");
  EXPECT_EQ(match->named("CURRENCY")->text, "€");
  EXPECT_FALSE(match->named("NOTATION")) << "an optional group that matched nothing took no part";
  EXPECT_FALSE(match->named("NO_SUCH_GROUP"));
  EXPECT_FALSE(match->group(9));
}

TEST(Regex, UnicodeClassesAndWordBoundaries) {
  EXPECT_EQ(compiled("(?P<TEXT>[\\p{L}]+)").captures("12 şubat")->named("TEXT")->text, "şubat");
  // "ş" is a letter, so "ay" inside "ayşe" is no whole word.
  EXPECT_FALSE(compiled("\\bay\\b").is_match("ayşe"));
  EXPECT_TRUE(compiled("\\bay\\b").is_match("bir ay önce"));
  EXPECT_TRUE(compiled("\\p{Currency_Symbol}").is_match("$"));
  EXPECT_TRUE(compiled("\\P{Currency_Symbol}").is_match("a"));
  // An escaped backslash before "p" is a literal backslash, not a class.
  EXPECT_TRUE(compiled("\\\\p\\{Currency_Symbol\\}").is_match("\\p{Currency_Symbol}"));
}

TEST(Regex, AllMatchesAreSuccessiveAndSkipAnEmptyMatchWherePreviousOneEnded) {
  EXPECT_EQ(spans(compiled("[0-9]+"), "1 22 333"),
            (std::vector<std::pair<size_t, size_t>>{{0, 1}, {2, 4}, {5, 8}}));
  // The run of "a" ends at 4, where a* could match empty again; that match is dropped because it
  // touches the previous one.
  EXPECT_EQ(spans(compiled("a*"), "baaa"), (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 4}}));
  // Empty matches advance a whole character at a time.
  EXPECT_EQ(spans(compiled("x*"), "şa"), (std::vector<std::pair<size_t, size_t>>{{0, 0}, {2, 2}, {3, 3}}));
  EXPECT_EQ(spans(compiled("x*"), ""), (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
}

TEST(Regex, LineBreakAlternativeTakesCarriageReturnAndLineFeedWhole) {
  // The pair at 1 gives one span of two bytes; the lone carriage return at 6 gives none.
  EXPECT_EQ(spans(compiled("\r\n|\n"), "a\r\nb\nc\rd"), (std::vector<std::pair<size_t, size_t>>{{1, 3}, {4, 5}}));
}

TEST(Regex, CompileErrorsAndInvalidText) {
  const auto broken = Regex::compile("\\b(\\b");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("missing closing parenthesis"), std::string::npos) << broken.error();
  const Regex any = compiled(".");
  EXPECT_FALSE(any.captures("\xff"));
  // The valid "a" is not reported either: the bad byte after it leaves the whole text without
  // matches.
  EXPECT_TRUE(any.captures_all("a\xff").empty());
}

TEST(Regex, CopiesShareTheCompiledPattern) {
  std::optional<Regex> copy;
  {
    const Regex original = compiled("(?P<n>[0-9])");
    copy = original;
  }
  EXPECT_EQ(copy->pattern(), "(?P<n>[0-9])");
  EXPECT_EQ(copy->captures("x7")->named("n")->start, 1u);
}

}  // namespace
}  // namespace tallivore
