/*
 * Checks the basic tokenizers and the token stream contract they share. Most cases go through
 * expect_tokens, which drains a fresh stream and compares text, byte offsets and position of each
 * token. The tables concentrate on which characters separate tokens, with multi-byte characters
 * showing that offsets count bytes. The remaining tests call next and advance directly to check
 * the end of a stream and the reuse of its token.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/tests/tokenizer/token_test_util.h"
#include "index_engine/tokenizer/empty_tokenizer.h"
#include "index_engine/tokenizer/raw_tokenizer.h"
#include "index_engine/tokenizer/simple_tokenizer.h"
#include "index_engine/tokenizer/whitespace_tokenizer.h"

namespace korvane {
namespace {

using testing::drain;
using testing::texts;

// Text, start, end and position of one expected token.
struct Expected {
  std::string text;
  // Byte offsets into the input, with the end one past the token's last byte.
  size_t from;
  size_t to;
  size_t position;
};

void expect_tokens(const Tokenizer& tokenizer, std::string_view input, const std::vector<Expected>& expected) {
  auto stream = tokenizer.box_token_stream(input);
  const std::vector<Token> tokens = drain(*stream);
  // Must be a fatal assertion: the loop below indexes expected by the token count and would run
  // past its end if the sizes differed.
  ASSERT_EQ(tokens.size(), expected.size()) << input;
  for (size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(std::string(input) + " token " + std::to_string(i));
    EXPECT_EQ(tokens[i].text, expected[i].text);
    EXPECT_EQ(tokens[i].offset_from, expected[i].from);
    EXPECT_EQ(tokens[i].offset_to, expected[i].to);
    EXPECT_EQ(tokens[i].position, expected[i].position);
    EXPECT_EQ(tokens[i].position_length, 1u);
  }
}

TEST(SimpleTokenizerTest, CutsAtEveryCharacterThatIsNeitherLetterNorDigit) {
  struct Case {
    std::string input;
    std::vector<Expected> tokens;
  };
  // Offsets follow from UTF-8 lengths: after "I", the heart and its variation selector take 3
  // bytes each, so "NY" starts at 1 + 3 + 3 = 7. In the last case the literal is split after \xff
  // because the hex escape would otherwise swallow the letters "ab".
  const std::vector<Case> cases = {
      {"Hello, world! 42x", {{"Hello", 0, 5, 0}, {"world", 7, 12, 1}, {"42x", 14, 17, 2}}},
      {"na\u00efve\u00b2", {{"na\u00efve\u00b2", 0, 8, 0}}},  // superscript two is No
      {"a_b", {{"a", 0, 1, 0}, {"b", 2, 3, 1}}},
      {"can't", {{"can", 0, 3, 0}, {"t", 4, 5, 1}}},
      {"\u00e9t\u00e9 x", {{"\u00e9t\u00e9", 0, 5, 0}, {"x", 6, 7, 1}}},
      {"\u6771\u4eac\u30bf\u30ef\u30fc", {{"\u6771\u4eac\u30bf\u30ef\u30fc", 0, 15, 0}}},  // CJK and kana
      {"I\u2764\ufe0fNY \U0001F600", {{"I", 0, 1, 0}, {"NY", 7, 9, 1}}},  // emoji separate
      {"\u0661\u0662 \u2167", {{"\u0661\u0662", 0, 4, 0}, {"\u2167", 5, 8, 1}}},  // Nd and Nl
      {"  ...  ", {}},
      {"", {}},
      {"end", {{"end", 0, 3, 0}}},
      {"\xff" "ab\xc3", {{"ab", 1, 3, 0}}},  // broken UTF-8 bytes separate
  };
  for (const Case& c : cases) expect_tokens(SimpleTokenizer{}, c.input, c.tokens);
}

TEST(WhitespaceTokenizerTest, OnlyAsciiWhiteSpaceSeparates) {
  struct Case {
    std::string input;
    std::vector<Expected> tokens;
  };
  // The no-break space takes 2 bytes and stays inside its token, which therefore ends at 4.
  // Vertical tab does not separate either, unlike tab, line feed, form feed and carriage return.
  const std::vector<Case> cases = {
      {"a\u00a0b c", {{"a\u00a0b", 0, 4, 0}, {"c", 5, 6, 1}}},
      {"a\vb", {{"a\vb", 0, 3, 0}}},
      {"x\ty\nz\fw\rv", {{"x", 0, 1, 0}, {"y", 2, 3, 1}, {"z", 4, 5, 2}, {"w", 6, 7, 3}, {"v", 8, 9, 4}}},
      {"  Hello, World!  ", {{"Hello,", 2, 8, 0}, {"World!", 9, 15, 1}}},
      {"a\u3000b", {{"a\u3000b", 0, 5, 0}}},  // ideographic space
      {" \t\r\n", {}},
  };
  for (const Case& c : cases) expect_tokens(WhitespaceTokenizer{}, c.input, c.tokens);
}

TEST(RawTokenizerTest, WholeTextIsOneTokenEvenWhenEmpty) {
  // An empty text still yields one token with empty text, whereas the simple tokenizer yields none
  // for it.
  expect_tokens(RawTokenizer{}, "", {{"", 0, 0, 0}});
  expect_tokens(RawTokenizer{}, "New York", {{"New York", 0, 8, 0}});
  auto stream = RawTokenizer{}.box_token_stream("x");
  EXPECT_TRUE(stream->advance());
  EXPECT_FALSE(stream->advance());
  EXPECT_FALSE(stream->advance());
}

TEST(EmptyTokenizerTest, YieldsNothing) {
  for (std::string_view text : {"", "some words"}) {
    auto stream = EmptyTokenizer{}.box_token_stream(text);
    // A null result on the first call shows that not even an empty token is produced.
    EXPECT_EQ(stream->next(), nullptr);
  }
}

TEST(TokenStreamTest, StreamReusesOneTokenAndKeepsReturningFalse) {
  auto stream = SimpleTokenizer{}.box_token_stream("one two");
  const Token* first = stream->next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "one");
  const Token* second = stream->next();
  ASSERT_NE(second, nullptr);
  // Both pointers name the stream's single token, so first now reads "two" as well. Callers that
  // need a token after the next advance must copy it.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->text, "two");
  EXPECT_GE(second->text.capacity(), kTokenTextReserve);
  EXPECT_EQ(stream->next(), nullptr);
  EXPECT_FALSE(stream->advance());
}

TEST(TokenStreamTest, TokenDebugListsMembersInOrder) {
  // The embedded quote checks that the debug form escapes the text.
  Token token{0, 5, 0, "he\"y", 1};
  EXPECT_EQ(token.debug(), "Token { offset_from: 0, offset_to: 5, position: 0, text: \"he\\\"y\", position_length: 1 }");
}

}  // namespace
}  // namespace korvane
