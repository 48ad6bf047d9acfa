/*
 * Parses short token lists and compares the tree's shape, or the error text, with the expected
 * one. Most lines are written as words that tokens_of turns into tokens; kinds it cannot write are
 * built with value_of. The tests also pin where the cursor stops and which variables a parse
 * leaves in the session, since assignments change the session while parsing.
 */
#include "calculator/syntax/parser.h"

#include <gtest/gtest.h>

#include "calculator/tests/syntax/token_builder.h"

namespace tallivore {
namespace {

using testing::shape;
using testing::tokens_of;
using testing::value_of;

struct Parsed {
  std::string outcome;  // the tree's shape or "error: " and the text
  size_t index = 0;     // where the cursor stopped
};

Parsed parse(CalcSession& session, const std::vector<TokenValueRef>& tokens) {
  SyntaxCursor cursor{session, tokens, 0};
  const ParseResult result = parse_line(cursor);
  return {result ? shape(*result) : "error: " + result.error(), cursor.index};
}

// A new session each time, so no variable carries over from one line to the next.
Parsed parse(const std::string& words) {
  CalcSession session;
  return parse(session, tokens_of(words));
}

// The remainder operator has a level of its own, looser than * and tighter than + and -: "2 % 3 *
// 4" multiplies first, "10 - 2 % 3" subtracts last. Operators of the same level group to the left.
// Tokens after a complete expression are left unread without an error, so "5 7" is 5.
TEST(ExpressionParser, PrecedenceAndAssociativity) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // A line that starts with a text gives None, but a text after an operator is passed over, so "5
  // + apples 3" adds 3. A leading plus leaves no node in the tree.
  const Case cases[] = {
      {"2 + 3 * 4", "(2 + (3 * 4))"},
      {"8 / 2 / 2", "((8 / 2) / 2)"},
      {"10 - 2 % 3", "(10 - (2 % 3))"},
      {"a - b - c", "None"},
      {"9 - 4 - 1", "((9 - 4) - 1)"},
      {"( 2 + 3 ) * 4", "((2 + 3) * 4)"},
      {"2 * 3 % 4", "((2 * 3) % 4)"},
      {"2 % 3 * 4", "(2 % (3 * 4))"},
      {"3 * - 2 + 1", "((3 * -2) + 1)"},
      {"5 7", "5"},
      {"apples 5", "None"},
      {"5 + apples 3", "(5 + 3)"},
      {"( 2 ) )", "2"},
      {"- 10% + 1", "(-PERCENT:10 + 1)"},
      {"+ 4", "4"},
      {"2 * - 3", "(2 * -3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.line).outcome, c.expected) << c.line;
}

// A failed parenthesis puts the cursor back on the opening one, and a sign before something it
// cannot take leaves the cursor on the sign. A missing operand leaves it at the end of the list: 2
// for "5 +".
TEST(ExpressionParser, ErrorTexts) {
  struct Case {
    const char* line;
    const char* expected;
    size_t index;  // where the cursor stands afterwards
  };
  const Case cases[] = {
      {"( 2 + 3", "error: Parentheses not closed", 0},
      {"( apples )", "error: Invalid expression", 0},
      {"( )", "error: No more token", 0},
      {"5 +", "error: No more token", 2},
      {"2 * - ( 3 )", "error: Unary works with number", 2},
      {"x =", "error: No more token", 2},
      {"-", "error: No more token", 1},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.line);
    EXPECT_EQ(parsed.outcome, c.expected) << c.line;
    EXPECT_EQ(parsed.index, c.index) << c.line;
  }
}

// Signs go before numbers, percentages, money and variables, as the other tests show; these kinds
// are refused with the cursor still on the sign.
TEST(ExpressionParser, SignBeforeOtherKindsIsAnError) {
  const TokenValue others[] = {
      TokenValue::Duration{SignedDuration{60, 0}},
      TokenValue::Date{CalendarDate{std::chrono::year{2024} / 1 / 1}, TimeOffset{"UTC", 0}},
      TokenValue::DynamicType{1, std::make_shared<DynamicType>()},
      TokenValue::Month{3},
  };
  for (const TokenValue& other : others) {
    CalcSession session;
    const Parsed parsed =
        parse(session, {value_of(TokenValue::Operator{U'-'}), value_of(other)});
    EXPECT_EQ(parsed.outcome, "error: Unary works with number") << other.debug();
    EXPECT_EQ(parsed.index, 0u);
  }
}

TEST(ExpressionParser, TokensBecomeItemsFieldsAndVariables) {
  auto currency = std::make_shared<CurrencyInfo>(CurrencyInfo{"USD", "$", ",", ".", true, false, 2});
  CalcSession session;
  EXPECT_EQ(parse(session, {value_of(TokenValue::Money{5, currency})}).outcome, "MONEY:5");
  EXPECT_EQ(parse(session, {value_of(TokenValue::Operator{U'-'}), value_of(TokenValue::Money{5, currency})}).outcome,
            "-MONEY:5");
  EXPECT_EQ(parse(session, {value_of(TokenValue::Duration{SignedDuration{90, 0}})}).outcome, "DURATION:90");
  EXPECT_EQ(parse(session, {value_of(TokenValue::Field{std::make_shared<PatternField>(PatternField::Number{"n"})})}).outcome,
            "field");
  // A zone is skipped like a text and gives None although a number follows, whereas a lone month
  // ends in an error.
  EXPECT_EQ(parse(session, {value_of(TokenValue::Timezone{"CET", 60}), value_of(TokenValue::Number{4})}).outcome,
            "None");
  EXPECT_EQ(parse(session, {value_of(TokenValue::Month{3})}).outcome, "error: No more token");
}

TEST(ExpressionParser, AssignmentFilesTheVariableOnceItsValueParses) {
  CalcSession session;
  EXPECT_EQ(parse(session, tokens_of("x = 5")).outcome, "x = 5");
  ASSERT_EQ(session.variables.count("x"), 1u);
  const VariableRef x = session.variables.at("x");
  ASSERT_EQ(x->tokens.size(), 1u);
  EXPECT_TRUE(x->data && x->data->get<AstNode::None>());  // set by evaluation, not here

  // Keys ignore case, so "X" finds the entry of "x". The same object must stay filed, because
  // trees parsed earlier may still point to it.
  EXPECT_EQ(parse(session, tokens_of("X = 6")).outcome, "x = 6");
  EXPECT_EQ(session.variables.at("x"), x);  // reused

  // The value is parsed before anything is filed, so a broken value leaves no half-made variable
  // behind.
  EXPECT_EQ(parse(session, tokens_of("y = ( 2")).outcome, "error: Parentheses not closed");
  EXPECT_EQ(session.variables.count("y"), 0u);

  // tokens_of looks up @x in the session while building the list and throws when it is absent, so
  // the assignment to x has to come first.
  EXPECT_EQ(parse(session, tokens_of("my total = 2 * @x", &session)).outcome, "mytotal = (2 * var:x)");
  EXPECT_EQ(session.variables.count("mytotal"), 1u);
  EXPECT_EQ(parse(session, tokens_of("- @x", &session)).outcome, "-var:x");
}

TEST(ExpressionParser, AssignmentWithoutValueFallsBackToTheAdditiveLevel) {
  CalcSession session;
  // The value is only text: None, and the additive parser reads on from
  // where the assignment left the cursor.
  EXPECT_EQ(parse(session, tokens_of("z = apples")).outcome, "error: No more token");
  // What remains after the skipped text is "+ 4", a signed number, which is why the outcome is a
  // plain 4 and nothing is filed under z.
  EXPECT_EQ(parse(session, tokens_of("z = apples + 4")).outcome, "4");
  EXPECT_TRUE(session.variables.empty());
}

TEST(ExpressionParser, EmptyLineIsAnError) { EXPECT_EQ(parse("").outcome, "error: No more token"); }

}  // namespace
}  // namespace tallivore
