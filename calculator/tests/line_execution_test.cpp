#include <gtest/gtest.h>

#include "calculator/line_result.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

// Each line's outcome: "absent", the output text, or "error: " and the text.
std::vector<std::string> outcomes(const CalcResult& result) {
  std::vector<std::string> out;
  for (const auto& line : result.lines) {
    if (!line) {
      out.push_back("absent");
    } else if (!line->result) {
      out.push_back("error: " + line->result.error());
    } else {
      out.push_back(line->result->first);
    }
  }
  return out;
}

class LineExecution : public ::testing::Test {
 protected:
  LineExecution() : engine(testing::tokenizer_engine()) {
    engine.set_decimal_mark(".");
    engine.set_digit_group_mark(",");
  }
  std::vector<std::string> run(std::string_view text) { return outcomes(engine.run_text("en", text)); }

  CalcEngine engine;
};

TEST_F(LineExecution, OneEntryPerLine) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V expected;
  };
  const Case cases[] = {
      {"", V{"absent"}},
      {"1+1\n", V{"2", "absent"}},
      {"a = 5\na * 2", V{"5", "10"}},
      {"a = 5\r\na * 2\r\n", V{"5", "10", "absent"}},
      {"   ", V{"absent"}},
      {"(2\n3", V{"error: Parentheses not closed", "3"}},
      {"10 % 3\n7 / 2", V{"error: Unknown operator. (%)", "3.50"}},
      {"1234.5 * 2", V{"2,469"}},
      // Words are cleaned away: nothing is left to parse.
      {"hello", V{"error: No more token"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST_F(LineExecution, VariablesLiveForOneCallOnly) {
  EXPECT_EQ(run("x = 4\nx * x"), (std::vector<std::string>{"4", "16"}));
  // In a new call x is an unknown word: cleaned away, and the missing
  // operand before '*' becomes 0.
  EXPECT_EQ(run("x * 2"), (std::vector<std::string>{"0"}));
}

TEST_F(LineExecution, ResultCarriesTheLineTokensAndStatus) {
  const CalcResult result = engine.run_text("en", "10 + 20");
  EXPECT_TRUE(result.status);
  ASSERT_EQ(result.lines.size(), 1u);
  const CalcLineResult& line = *result.lines[0];
  ASSERT_TRUE(line.result.has_value());
  EXPECT_EQ(line.result->first, "30");
  ASSERT_EQ(line.tokens.size(), 3u);
  EXPECT_EQ(line.tokens[1]->token_type->to_text(), "+");
  EXPECT_EQ(line.token_values.size(), 3u);
  EXPECT_FALSE(line.spans.empty());
}

TEST_F(LineExecution, SessionRunsFromItsCurrentLine) {
  CalcSession session;
  session.load_text("1\n2\n3");
  session.choose_language("en");
  session.line_index = 1;
  EXPECT_EQ(outcomes(engine.run_session(session)), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(session.line_index, 2u);
  session.line_index = 3;
  const CalcResult past_the_end = engine.run_session(session);
  EXPECT_FALSE(past_the_end.status);
  EXPECT_TRUE(past_the_end.lines.empty());
}

TEST_F(LineExecution, ParseFailureWritesOneInfoLine) {
  testing::LogRecorder log;
  quelto::log::set_max_level(quelto::log::LevelFilter::Info);
  run("(2\n3");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, quelto::log::Level::Info);
  EXPECT_EQ(log.lines()[0].message, "Syntax parse error, Parentheses not closed");
}

TEST_F(LineExecution, SingleExpression) {
  EXPECT_EQ(engine.eval_single_expression("2 * 3"), 6);
  EXPECT_EQ(engine.eval_single_expression("(1 + 2) / 4"), 0.75);
  EXPECT_EQ(engine.eval_single_expression("2\n3").error(), "Multiline calculation not supported");
  EXPECT_EQ(engine.eval_single_expression("").error(), "Calculation empty");
  EXPECT_EQ(engine.eval_single_expression("   ").error(), "Syntax error");
  EXPECT_EQ(engine.eval_single_expression("2 *").error(), "No more token");
}

// Bytes that are not UTF-8 once made the case-changed copies of a line name
// stretches past its end; such a line is refused: it answers nothing, as a
// line without tokens does, and the lines around it are read.
TEST_F(LineExecution, ALineThatIsNotUtf8AnswersNothing) {
  const std::string cases[] = {
      "\xe2\x82\xf8\xba" "may", "\xf4\x80\xf0" "ET", "\x80\x8d\xf0\x9f" "GMT",
      "\xe2\x82\xf8\xba may", "5 may \xff", "12:00 \xc3", "\xed\xa0\x80 1 + 1",  // a lone surrogate
  };
  for (const std::string& line : cases) {
    EXPECT_EQ(run("2 + 2\n" + line + "\n3 * 3"), (std::vector<std::string>{"4", "absent", "9"})) << line;
    EXPECT_EQ(engine.eval_single_expression(line).error(), "Syntax error") << line;
  }
}

TEST_F(LineExecution, ManyAndLongLines) {
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "1 + 1\n";
  const auto results = run(many);
  ASSERT_EQ(results.size(), 1201u);
  EXPECT_EQ(results[1199], "2");
  // The longest line the calculator reads.
  std::string long_line = "1";
  size_t ones = 1;
  for (; long_line.size() + 4 <= kMaxLineBytes; ++ones) long_line += " + 1";
  EXPECT_EQ(run(long_line), (std::vector<std::string>{std::to_string(ones / 1000) + "," + std::to_string(ones % 1000)}));
}

}  // namespace
}  // namespace tallivore
