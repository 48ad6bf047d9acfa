/*
 * Runs whole lines through parser and evaluator and compares the shown text, with a few syntax
 * trees built by hand for cases that words do not reach. All lines of a test share one session, so
 * a variable assigned in one line can be read in the next. Errors come back as text in the result.
 * The last tests use very long and deeply nested lines to make sure that neither step exhausts the
 * stack.
 */
#include "calculator/compiler/evaluator.h"

#include <gtest/gtest.h>

#include "calculator/compiler/calendar_items.h"
#include "calculator/syntax/parser.h"
#include "calculator/tests/compiler/item_fixture.h"
#include "calculator/tests/syntax/token_builder.h"

namespace tallivore {
namespace {

using testing::tokens_of;
using testing::value_of;

class Evaluator : public ::testing::Test, public testing::ItemFixture {
 protected:
  // Parses and evaluates one line of words; the output text, "" for a
  // result that is not an item, or "error: " and the text.
  std::string run(const std::vector<TokenValueRef>& tokens) {
    SyntaxCursor cursor{session, tokens, 0};
    const ParseResult parsed = parse_line(cursor);
    // Marked apart from evaluation errors, so a test can tell which of the two steps refused the
    // line.
    if (!parsed) return "parse error: " + parsed.error();
    const auto value = evaluate_ast(engine, *parsed);
    if (!value) return "error: " + value.error();
    const auto* item = (*value)->get<AstNode::Item>();
    return item ? item->item->to_display_text(engine, session) : "";
  }
  // The words become tokens with the session that also parses them, so `@x` can refer to a
  // variable from an earlier line.
  std::string run(const std::string& words) { return run(tokens_of(words, &session)); }
};

TEST_F(Evaluator, ArithmeticAndItsErrors) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // A percent sign attached to its number makes a percentage; standing alone it is an operator
  // that cannot be calculated. A percentage may follow a number (2 + 10% is 2.2) but not come
  // before one. "apples" parses, but its result is not an item.
  const Case cases[] = {
      {"2 + 3 * 4", "14"},
      {"5 / 0", "0"},
      {"0 / 0", "0"},
      {"2 + 10%", "2,20"},
      {"10% + 2", "error: Unknown calculation"},
      {"10% + 5%", "%15"},
      {"10 % 3", "error: Unknown operator. (%)"},
      {"- 10% + 5%", "%-5"},
      {"( 1 + 2 ) * - 3", "-9"},
      {"apples", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.expected) << c.line;
}

TEST_F(Evaluator, VariablesKeepTheirValueAcrossLines) {
  // Division by zero gives 0, an ordinary value, so the assignment goes through.
  EXPECT_EQ(run("x = 5 / 0"), "0");
  EXPECT_EQ(run("x = 2"), "2");
  EXPECT_EQ(run("@x * 3"), "6");
  EXPECT_EQ(run("x = 2 % 3"), "error: Unknown operator. (%)");
  EXPECT_EQ(run("@x"), "2");  // the failed assignment left x as it was
  EXPECT_EQ(run("- @x"), "-2");
}

TEST_F(Evaluator, UnassignedVariablesAndNonItemOperands) {
  // Stored by hand with a default node as its value, which is not an item. One such operand and
  // two of them give different errors.
  auto never = std::make_shared<VariableInfo>();
  never->tokens = {value_of(TokenValue::Text{"n"})};
  never->data = std::make_shared<AstNode>();
  session.store_variable(never);
  EXPECT_EQ(run("@n"), "");
  EXPECT_EQ(run("@n + 1"), "error: Unknown calculation");
  EXPECT_EQ(run("1 + @n"), "error: Unknown calculation");
  EXPECT_EQ(run("@n + @n"), "error: Uknown calculation result");
  EXPECT_EQ(run("- @n"), "error: Syntax error");
}

TEST_F(Evaluator, MinusBeforeADateLeavesItUnchanged) {
  auto d = std::make_shared<VariableInfo>();
  d->tokens = {value_of(TokenValue::Text{"d"})};
  d->data = std::make_shared<AstNode>(AstNode::Item{std::make_shared<DateItem>(
      CalendarDate{std::chrono::year{2021} / 3 / 5}, TimeOffset{"UTC", 0})});
  session.store_variable(d);
  EXPECT_EQ(run("- @d"), "5 Mar 2021");
}

TEST_F(Evaluator, NodesThatAreNotCalculationsGiveNone) {
  const auto none = [&](AstNode node) {
    auto result = evaluate_ast(engine, std::make_shared<AstNode>(std::move(node)));
    // An error counts as false too, so a true result means that evaluation succeeded and gave a
    // `None` node.
    return result && (*result)->get<AstNode::None>() != nullptr;
  };
  EXPECT_TRUE(none(AstNode::Symbol{"x"}));
  EXPECT_TRUE(none(AstNode::Field{std::make_shared<PatternField>(PatternField::Number{"n"})}));
  EXPECT_TRUE(none(AstNode::None{}));
  const auto month = std::make_shared<AstNode>(AstNode::Month{3});
  // Compares pointers: the very same month node comes back, not a copy.
  EXPECT_EQ(*evaluate_ast(engine, month), month);
  // A date accepts a minus sign without changing, so the error here can only come from the unknown
  // sign.
  const auto odd_sign = std::make_shared<AstNode>(
      AstNode::PrefixUnary{U'!', std::make_shared<AstNode>(AstNode::Item{std::make_shared<DateItem>(
                                      CalendarDate{std::chrono::year{2021} / 3 / 5}, TimeOffset{"UTC", 0})})});
  EXPECT_EQ(evaluate_ast(engine, odd_sign).error(), "Syntax error");
}

}  // namespace
}  // namespace tallivore

namespace tallivore {
namespace {

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(Evaluator, VeryLongLinesNeitherOverflowTheStackNorFail) {
  // 100,000 terms: a chain of binary nodes as deep as the line is long.
  EXPECT_EQ(run(repeated("1 + ", 99'999) + "1"), "100.000");
  // The 40 twos make 2^40 = 1,099,511,627,776, multiplied by the 1 that follows them. Taking away
  // 49,999 ones and a zero leaves 1,099,511,577,777. A chain grouped from the right would give
  // another number.
  EXPECT_EQ(run(repeated("2 * ", 40) + "1 - " + repeated("1 - ", 49'999) + "0"), "1.099.511.577.777");
  // A chain whose first link fails stops there.
  EXPECT_EQ(run("10% + 1 + " + repeated("1 + ", 20'000) + "1"), "error: Unknown calculation");
}

TEST_F(Evaluator, ParenthesesNestOnlySoDeep) {
  // Read from the parser's own constant, so the test follows a change of the limit: exactly that
  // depth works and one more fails.
  const size_t limit = kMaxParenthesesDepth;
  EXPECT_EQ(run(repeated("( ", limit) + "7" + repeated(" )", limit)), "7");
  EXPECT_EQ(run(repeated("( ", limit + 1) + "7" + repeated(" )", limit + 1)),
            "parse error: Parentheses nested too deep");
  // None of these is closed, yet the depth is what gets reported: the parser stops at the limit,
  // long before the end of the line.
  EXPECT_EQ(run(repeated("( ", 100'000)), "parse error: Parentheses nested too deep");
}

}  // namespace
}  // namespace tallivore
