/*
 * Exercises PreTokenizedString and PreTokenizedStream with small hand-written tokens. The string
 * tests write the JSON form, read it back through from_json_text, and compare whole values or
 * exact error messages. The stream tests then pull tokens through next, process and advance, which
 * share one position in the list, so tokens consumed by one call are gone for the next. A death
 * test covers reading a token too early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "index_engine/tests/tokenizer/token_test_util.h"
#include "index_engine/tokenizer/pre_tokenized_string.h"

namespace korvane {
namespace {

// Fixture for several tests. The offsets are half-open byte ranges, so the space at offset 5 lies
// between the two tokens.
PreTokenizedString hello_world() {
  return {"hello world", {Token{0, 5, 0, "hello", 1}, Token{6, 11, 1, "world", 1}}};
}

TEST(PreTokenizedStringTest, WritesCompactJsonInMemberOrder) {
  EXPECT_EQ(hello_world().to_json_text(),
            R"({"text":"hello world","tokens":[)"
            R"({"offset_from":0,"offset_to":5,"position":0,"text":"hello","position_length":1},)"
            R"({"offset_from":6,"offset_to":11,"position":1,"text":"world","position_length":1}]})");
  EXPECT_EQ(PreTokenizedString::from_json_text(hello_world().to_json_text()), hello_world());
}

TEST(PreTokenizedStringTest, ReadsObjectAndArrayFormsLeniently) {
  // The four numbers 0, 2, 7 and 3 all differ, so a reader that mixed up two numeric members would
  // fail the comparison below.
  const PreTokenizedString one{"ab", {Token{0, 2, 7, "ab", 3}}};
  const std::vector<std::string> inputs = {
      R"({"tokens":[{"position_length":3,"text":"ab","position":7,"offset_to":2,"offset_from":0}],"text":"ab"})",
      R"({"text":"ab","extra":[1,{"x":null}],"tokens":[{"offset_from":0,"offset_to":2,"position":7,"text":"ab","position_length":3,"note":"x"}]})",
      R"(["ab",[[0,2,7,"ab",3]]])",
      " {\"text\":\"ab\",\"tokens\":[[0,2,7,\"ab\",3]]} \n",
  };
  for (const std::string& input : inputs) {
    auto read = PreTokenizedString::from_json_text(input);
    ASSERT_TRUE(read.has_value()) << input << ": " << read.error().display();
    EXPECT_EQ(*read, one) << input;
  }
}

TEST(PreTokenizedStringTest, ReadingErrors) {
  struct Case {
    std::string input;
    std::string message;
  };
  // The numeric cases follow read_usize: -1 is an integer out of range and gives "invalid value",
  // while 1.5 is of the wrong kind and gives "invalid type". Messages are compared in full, so
  // rewording one in the reader breaks this test.
  const std::vector<Case> cases = {
      {R"({"text":"a","tokens":[{"offset_from":0,"offset_to":1,"position":0,"text":"a"}]})",
       "missing field `position_length`"},
      {R"({"tokens":[]})", "missing field `text`"},
      {R"({"text":"a","text":"b","tokens":[]})", "duplicate field `text`"},
      {R"(["a"])", "invalid length 1, expected struct PreTokenizedString with 2 elements"},
      {R"(["a",[[0,1,0]]])", "invalid length 3, expected struct Token with 5 elements"},
      {R"(["a",[],3])", "trailing characters"},
      {R"("a")", "invalid type: string \"a\", expected struct PreTokenizedString"},
      {R"({"text":"a","tokens":[5]})", "invalid type: integer `5`, expected struct Token"},
      {R"(["a",[[-1,1,0,"a",1]]])", "invalid value: integer `-1`, expected usize"},
      {R"(["a",[[1.5,1,0,"a",1]]])", "invalid type: floating point `1.5`, expected usize"},
      {R"({"text":"a","tokens":{}})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto read = PreTokenizedString::from_json_text(c.input);
    ASSERT_FALSE(read.has_value()) << c.input;
    EXPECT_EQ(read.error().message, c.message) << c.input;
  }
}

TEST(PreTokenizedStreamTest, YieldsTokensAsGiven) {
  // Offsets and positions both run backwards here, so a stream that sorted or renumbered its
  // tokens would be caught.
  PreTokenizedString source{"x y", {Token{2, 3, 5, "y", 1}, Token{0, 1, 3, "x", 2}}};
  PreTokenizedStream stream(source);
  const auto tokens = testing::drain(stream);
  EXPECT_EQ(tokens, source.tokens);
  // The drain already ended on a false advance; calling it again moves the index further past the
  // end and must still give false.
  EXPECT_FALSE(stream.advance());

  PreTokenizedStream empty(PreTokenizedString{"text", {}});
  EXPECT_FALSE(empty.advance());
}

TEST(PreTokenizedStreamTest, NextThenNone) {
  PreTokenizedStream stream(hello_world());
  const Token* first = stream.next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "hello");
  const Token* second = stream.next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text, "world");
  // A null pointer is how next reports the end.
  EXPECT_EQ(stream.next(), nullptr);
}

TEST(PreTokenizedStreamTest, ProcessHandsOnlyTheRemainingTokens) {
  PreTokenizedStream stream(hello_world());
  // This advance uses up "hello", so process starts at "world" and counts one token.
  ASSERT_TRUE(stream.advance());
  std::vector<std::string> seen;
  EXPECT_EQ(stream.process([&](const Token& t) { seen.push_back(t.text); }), 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"world"});
}

TEST(PreTokenizedStreamDeathTest, TokenBeforeAdvanceStops) {
  PreTokenizedStream stream(hello_world());
  // The expected message is a regular expression, so its literal parentheses must be escaped.
  EXPECT_DEATH(stream.token(), "TokenStream not initialized. You should call advance\\(\\) at least once.");
}

TEST(PreTokenizedStringTest, DebugText) {
  const PreTokenizedString text{"a", {Token{0, 1, 0, "a", 1}}};
  EXPECT_EQ(text.debug(),
            "PreTokenizedString { text: \"a\", tokens: [Token { offset_from: 0, offset_to: 1, position: 0, "
            "text: \"a\", position_length: 1 }] }");
}

}  // namespace
}  // namespace korvane
