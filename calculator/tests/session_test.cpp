/*
 * Exercises the state a session holds: a text split into lines, a position, a language and
 * variables filed by key. Loading a text replaces the lines but leaves position and variables
 * alone, so code that wants a fresh start must reset them itself.
 */
#include "calculator/session.h"

#include <gtest/gtest.h>

namespace tallivore {
namespace {

using Lines = std::vector<std::string>;

TEST(CalcSession, StartsEmpty) {
  const CalcSession session;
  EXPECT_EQ(session.text, "");
  EXPECT_TRUE(session.lines.empty());
  EXPECT_EQ(session.language, "");
  EXPECT_EQ(session.line_index, 0u);
  EXPECT_TRUE(session.variables.empty());
}

// A line feed ends a line and takes at most one carriage return with it, so "a\r\r\nb" keeps
// "a\r". A closing line feed leaves an empty last line, and an empty text still has one line.
TEST(CalcSession, SplitsTextIntoLines) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {""}},
      {"1+1", {"1+1"}},
      {"1+1\n", {"1+1", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\r\nb\n", {"a", "", "b", ""}},
      {"a\rb", {"a\rb"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"\n", {"", ""}},
      {"\r", {"\r"}},
  };
  for (const auto& c : cases) {
    CalcSession session;
    session.load_text(c.text);
    EXPECT_EQ(session.text, c.text);
    EXPECT_EQ(session.lines, c.lines) << c.text;
  }
}

TEST(CalcSession, LoadingKeepsPositionAndVariables) {
  CalcSession session;
  session.load_text("a\nb\nc");
  // Not zero, so that a reset by the second load would show as "d" instead of "f".
  session.line_index = 2;
  session.store_variable(std::make_shared<VariableInfo>(
      VariableInfo{{std::make_shared<TokenValue>(TokenValue::Text{"x"})}, nullptr}));
  session.load_text("d\ne\nf");
  EXPECT_EQ(session.current_line(), "f");
  EXPECT_EQ(session.variables.size(), 1u);
  session.choose_language("tr");
  EXPECT_EQ(session.language, "tr");
}

TEST(CalcSession, AVariableOfTheSameKeyReplacesTheFirst) {
  CalcSession session;
  auto named = [](std::vector<std::string> words) {
    auto variable = std::make_shared<VariableInfo>();
    for (auto& w : words) variable->tokens.push_back(std::make_shared<TokenValue>(TokenValue::Text{std::move(w)}));
    return variable;
  };
  // Words are joined without spaces and in lower case, so both names give the key "mytotal".
  const auto first = named({"My", "Total"});
  const auto second = named({"mytotal"});
  session.store_variable(first);
  session.store_variable(second);
  ASSERT_EQ(session.variables.size(), 1u);
  EXPECT_EQ(session.variables.at("mytotal"), second);
}

}  // namespace
}  // namespace tallivore
