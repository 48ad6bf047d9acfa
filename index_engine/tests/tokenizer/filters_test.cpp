/*
 * Tests the token filters and the TextAnalyzer that chains them behind a tokenizer. Text enters
 * the tokenizer, and each filter then changes or drops tokens in the order in which it was added,
 * while positions and offsets keep describing the source text. The raw tokenizer is used where a
 * test needs its input as one token, the whitespace and simple ones where it needs several.
 * Expected texts are compared as UTF-8 bytes, which matters because case mapping can change a
 * word's length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/tests/tokenizer/token_test_util.h"
#include "index_engine/tokenizer/long_token_filter.h"
#include "index_engine/tokenizer/lower_case_filter.h"
#include "index_engine/tokenizer/raw_tokenizer.h"
#include "index_engine/tokenizer/simple_tokenizer.h"
#include "index_engine/tokenizer/stem_filter.h"
#include "index_engine/tokenizer/text_analyzer.h"
#include "index_engine/tokenizer/whitespace_tokenizer.h"

namespace korvane {
namespace {

using testing::analyse;
using testing::drain;

TEST(LongTokenFilterTest, DropsTokensOfLimitBytesAndKeepsPositionGaps) {
  // The limit is exclusive: 39 bytes pass a limit of 40, and 40 bytes do not.
  const std::string keep(39, 'k');
  const std::string drop(40, 'd');
  const auto analyzer = TextAnalyzer::from_tokenizer(WhitespaceTokenizer{}).filter(LongTokenFilter(40));
  const std::string text = keep + " " + drop + " z";
  auto stream = analyzer.token_stream(text);
  const std::vector<Token> tokens = drain(*stream);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, keep);
  EXPECT_EQ(tokens[0].position, 0u);
  EXPECT_EQ(tokens[1].text, "z");
  // The dropped token keeps its place in the count, so "z" is at 2 and not 1. A phrase search can
  // then still see the gap.
  EXPECT_EQ(tokens[1].position, 2u);
}

TEST(LowerCaseFilterTest, FullMappingPerCharacterWithoutContext) {
  struct Case {
    std::string input;
    std::string lowered;
  };
  // Lengths can change either way: U+0130 grows from 2 bytes to 3, and U+1E9E shrinks from 3 to 2.
  // In the last case the literals are split before B, since a hex escape would otherwise take B as
  // another digit.
  const std::vector<Case> cases = {
      {"ABC", "abc"},
      {"MiXeD123", "mixed123"},
      {"\u00c9COLE", "\u00e9cole"},
      {"\u0130", "i\u0307"},                        // one character becomes two
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},  // no final sigma
      {"\u03a3", "\u03c3"},
      {"STRASSE\u1e9e", "strasse\u00df"},
      {"\u0410\u0411\u0412", "\u0430\u0431\u0432"},
      {"\u6771\u4eac", "\u6771\u4eac"},
      {"ABCDEFGHIJ\u00c0", "abcdefghij\u00e0"},  // non-ASCII past the first 8-byte word
      {"A\xff" "B", "a\xff" "b"},                // a broken byte is kept as it is
  };
  const auto analyzer = TextAnalyzer::from_tokenizer(RawTokenizer{}).filter(LowerCaseFilter{});
  for (const Case& c : cases) {
    auto stream = analyzer.token_stream(c.input);
    ASSERT_TRUE(stream->advance());
    EXPECT_EQ(stream->token().text, c.lowered) << c.input;
    // Offsets stay those of the source even when the text grows.
    EXPECT_EQ(stream->token().offset_to, c.input.size());
  }
}

// Long and short tokens alternate, as do ASCII and non-ASCII ones. If a buffer reused between
// tokens were not cleared, the end of the accented first word would show up behind "ab".
TEST(LowerCaseFilterTest, ConsecutiveTokensDoNotLeakIntoEachOther) {
  const auto analyzer = TextAnalyzer::from_tokenizer(WhitespaceTokenizer{}).filter(LowerCaseFilter{});
  EXPECT_EQ(analyse(analyzer, "\u00c9COLE AB \u00c0 long\u00c9WORDHERE x"),
            (std::vector<std::string>{"\u00e9cole", "ab", "\u00e0", "long\u00e9wordhere", "x"}));
}

// Each token is stemmed on its own. The input is already in lower case, so no lower-case filter is
// needed in front.
TEST(StemFilterTest, EnglishStems) {
  const auto analyzer =
      TextAnalyzer::from_tokenizer(SimpleTokenizer{}).filter(StemFilter(StemLanguage::English));
  EXPECT_EQ(analyse(analyzer, "running cats"), (std::vector<std::string>{"run", "cat"}));
}

TEST(StemFilterTest, EveryLanguageHasItsStemmer) {
  struct Case {
    StemLanguage language;
    std::string word;
    std::string stem;
  };
  // The words tell languages apart only by their expected stems. An empty stem, used for Tamil,
  // means that no exact result is fixed and the test asks just for a non-empty token.
  const std::vector<Case> cases = {
      {StemLanguage::Arabic, "\u0627\u0644\u0643\u062a\u0627\u0628", "\u0643\u062a\u0627\u0628"},
      {StemLanguage::Danish, "hestene", "hest"},
      {StemLanguage::Dutch, "lichamelijk", "licham"},
      {StemLanguage::English, "dogs", "dog"},
      {StemLanguage::Finnish, "taloissa", "talo"},
      {StemLanguage::French, "continuellement", "continuel"},
      {StemLanguage::German, "katzen", "katz"},
      {StemLanguage::Greek, "\u03b1\u03bd\u03b8\u03c1\u03c9\u03c0\u03bf\u03c5\u03c2",
       "\u03b1\u03bd\u03b8\u03c1\u03c9\u03c0"},
      {StemLanguage::Hungarian, "h\u00e1zakban", "h\u00e1z"},
      {StemLanguage::Italian, "gattini", "gattin"},
      {StemLanguage::Norwegian, "bilene", "bil"},
      {StemLanguage::Portuguese, "gatinhos", "gatinh"},
      {StemLanguage::Romanian, "pisicile", "pisic"},
      {StemLanguage::Russian, "\u043a\u043d\u0438\u0433\u0430\u043c\u0438", "\u043a\u043d\u0438\u0433"},
      {StemLanguage::Spanish, "gatos", "gat"},
      {StemLanguage::Swedish, "bilarna", "bil"},
      {StemLanguage::Tamil, "\u0baa\u0bc2\u0ba9\u0bc8\u0b95\u0bb3\u0bcd", ""},
      {StemLanguage::Turkish, "kitaplar", "kitap"},
  };
  for (const Case& c : cases) {
    // Adds the language's name to any failure in this round of the loop, since the assertions do
    // not print it.
    SCOPED_TRACE(std::string(snowball_algorithm_name(c.language)));
    // The raw tokenizer hands over the whole word, so a script with combining signs cannot be
    // split before it reaches the stemmer.
    const auto analyzer = TextAnalyzer::from_tokenizer(RawTokenizer{}).filter(StemFilter(c.language));
    const auto stems = analyse(analyzer, c.word);
    ASSERT_EQ(stems.size(), 1u);
    if (c.stem.empty()) {
      EXPECT_FALSE(stems[0].empty());
    } else {
      EXPECT_EQ(stems[0], c.stem);
    }
  }
}

TEST(TextAnalyzerTest, FiltersRunInListOrder) {
  // 37 ASCII bytes and U+0130 (2 bytes) make 39 bytes, under the limit of
  // 40; lower-cased, U+0130 becomes 3 bytes and the word reaches the limit.
  // Appended rather than concatenated: GCC 12 at -O2 takes the temporary's
  // move in `string + "…"` for a copy past the result's end.
  std::string long_word(37, 'A');
  long_word += "\u0130";
  const auto limit_first = TextAnalyzer::from_tokenizer(WhitespaceTokenizer{})
                               .filter(LongTokenFilter(40))
                               .filter(LowerCaseFilter{});
  const auto lower_first = TextAnalyzer::from_tokenizer(WhitespaceTokenizer{})
                               .filter(LowerCaseFilter{})
                               .filter(LongTokenFilter(40));
  // The limit sees 37 + 2 = 39 bytes here and keeps the word; in the other order it sees 37 + 3 =
  // 40 and drops it.
  EXPECT_EQ(analyse(limit_first, long_word).size(), 1u);
  EXPECT_TRUE(analyse(lower_first, long_word).empty());
}

TEST(TextAnalyzerTest, CopiesAreIndependentAndDefaultYieldsNothing) {
  const auto original = TextAnalyzer::from_tokenizer(SimpleTokenizer{}).filter(LowerCaseFilter{});
  TextAnalyzer copy = original;
  // Assigns from a temporary that was itself copied from `copy`, so the assignment replaces a
  // working chain with an equal one. Using `original` afterwards shows that it lost nothing to its
  // copies.
  copy = TextAnalyzer(copy);
  EXPECT_EQ(analyse(copy, "A B"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(analyse(original, "C"), (std::vector<std::string>{"c"}));
  // An analyzer without a tokenizer gives an empty stream, not an error.
  EXPECT_TRUE(analyse(TextAnalyzer(), "some text").empty());
}

}  // namespace
}  // namespace korvane
