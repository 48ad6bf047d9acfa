/*
 * Feeds whole lines through the tokenizer and compares what comes out for the parser, the
 * highlighter and the log. The full pipeline reads tokens by regex, swaps in variables, units and
 * rule results, then cleans the list and adds missing operators; the reduced one stops after the
 * regex and alias stages. The last tests call add_token directly for its overlap rule and push
 * hostile text through each pipeline. Most tests go through run_line, while those that need the
 * tokenizer's own answers build a session by hand.
 */
#include "calculator/tokenizer/line_tokenizer.h"

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

// Gives a variable its name words alone; its value plays no part in finding where it is used.
VariableRef variable(std::vector<std::string> words) { return testing::variable_holding(std::move(words)); }

TEST(LineTokenizer, ValuesTheParserReads) {
  const CalcEngine engine = testing::tokenizer_engine();
  // Two neighbouring values get a + between them, so "5-3", read as 5 and -3, still adds up to 2.
  // A free-standing minus at the start, after "(" or after "=" gets a 0 before it, which turns "-
  // 3" into 0 - 3. Brackets get no operator. Words that are neither a variable nor left of "=" are
  // dropped, so "hello" leaves no values.
  const struct {
    std::string line;
    Texts values;
  } cases[] = {
      {"x = 5", {"TEXT x", "OPERATOR =", "NUMBER 5"}},
      {"5 3", {"NUMBER 5", "OPERATOR +", "NUMBER 3"}},
      {"10 20 30", {"NUMBER 10", "OPERATOR +", "NUMBER 20", "OPERATOR +", "NUMBER 30"}},
      {"5-3", {"NUMBER 5", "OPERATOR +", "NUMBER -3"}},
      {"(- 5)", {"OPERATOR (", "NUMBER 0", "OPERATOR -", "NUMBER 5", "OPERATOR )"}},
      {"x = - 3", {"TEXT x", "OPERATOR =", "NUMBER 0", "OPERATOR -", "NUMBER 3"}},
      {"- 3", {"NUMBER 0", "OPERATOR -", "NUMBER 3"}},
      {"5 (3)", {"NUMBER 5", "OPERATOR (", "NUMBER 3", "OPERATOR )"}},
      {"(2)(3)", {"OPERATOR (", "NUMBER 2", "OPERATOR )", "OPERATOR (", "NUMBER 3", "OPERATOR )"}},
      {"hello", {}},
      {"= 5 apples", {"OPERATOR =", "NUMBER 5"}},
      {"my total = 5 apples", {"TEXT my", "TEXT total", "OPERATOR =", "NUMBER 5"}},
      {"3 pears 4", {"NUMBER 3", "OPERATOR +", "NUMBER 4"}},
      {"5 # 3", {"NUMBER 5"}},
      {"12 € 3", {"MONEY 12 EUR", "OPERATOR +", "NUMBER 3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_line(engine, c.line).value_texts(), c.values) << c.line;
}

// The answer is about tokens, not about values for the parser: "hello" counts as found although
// the test above shows it leaves the parser nothing. Blank lines, lone comments and invalid UTF-8
// count as holding none.
TEST(LineTokenizer, AnswersWhetherTheLineHeldTokens) {
  const CalcEngine engine = testing::tokenizer_engine();
  const struct {
    std::string line;
    bool found;
  } cases[] = {{"hello", true}, {"", false}, {"   ", false}, {"# only a comment", false}, {"\xff\xfe", false}};
  for (const auto& c : cases) {
    // Each case gets a fresh session, with text and language set before the tokenizer is built on
    // it.
    CalcSession session;
    session.load_text(c.line);
    session.choose_language("en");
    LineTokenizer tokenizer(engine, session);
    EXPECT_EQ(tokenizer.tokenize(), c.found) << c.line;
  }
}

TEST(LineTokenizer, AssignmentNameIsHighlightedAndKept) {
  const CalcEngine engine = testing::tokenizer_engine();
  auto line = run_line(engine, "x = 5");
  // Kind 7 marks the assigned name and comes first in the list. With nothing left of the "=", as
  // in the next line, no span of that kind may appear.
  EXPECT_EQ(line.tokenizer->spans.spans().front(), (HighlightSpan{0, 1, 7}));
  line = run_line(engine, "= 5");
  for (const auto& span : line.tokenizer->spans.spans()) EXPECT_NE(span.kind, 7);
}

TEST(LineTokenizer, VariableUsesBecomeOneToken) {
  const CalcEngine engine = testing::tokenizer_engine();
  // Where two names start at the same word the longer one wins: with variables a and a b, the line
  // "a b + 1" uses a b. Between different starts the earlier one wins, whatever the order of the
  // variables. Names match without regard to case, so X finds x.
  const struct {
    std::string line;
    std::vector<std::vector<std::string>> variables;
    Texts values;
  } cases[] = {
      {"a b + 1", {{"a"}, {"a", "b"}}, {"VARIABLE ab", "OPERATOR +", "NUMBER 1"}},
      {"a a b", {{"a", "b"}}, {}},  // the second a breaks the name and is not retried
      {"- x", {{"x"}}, {"NUMBER 0", "OPERATOR -", "VARIABLE x"}},
      {"x * X", {{"x"}}, {"VARIABLE x", "OPERATOR *", "VARIABLE x"}},
      {"x = x + 1", {{"x"}}, {"TEXT x", "OPERATOR =", "VARIABLE x", "OPERATOR +", "NUMBER 1"}},
      {"a b c", {{"b", "c"}, {"a", "b"}}, {"VARIABLE ab"}},  // the earliest use wins
      {"y", {{}}, {}},  // a variable without a name is never found
  };
  for (const auto& c : cases) {
    std::vector<VariableRef> variables;
    for (const auto& words : c.variables) variables.push_back(variable(words));
    const auto line = run_line(engine, c.line, "en", Pipeline::Full, variables);
    EXPECT_EQ(line.value_texts(), c.values) << c.line;
  }
  const auto line = run_line(engine, "a b + 1", "en", Pipeline::Full, {variable({"a", "b"})});
  const auto& use = *line.infos()[0];
  // The words are joined without the space, while the range 0-3 still covers it in the line. The
  // separate word spans give way to one span of kind 8.
  EXPECT_EQ(use.original_text, "ab");
  EXPECT_EQ(use.start, 0u);
  EXPECT_EQ(use.end, 3u);
  EXPECT_EQ(line.tokenizer->spans.spans().front(), (HighlightSpan{0, 3, 8}));
}

// A name that is itself a slot accepting variables would otherwise take its
// own result again and again.
TEST(LineTokenizer, VariableStageEndsWhenANameMatchesItsOwnUse) {
  const CalcEngine engine = testing::tokenizer_engine();
  auto any = std::make_shared<VariableInfo>();
  // The name is a single slot that takes a VARIABLE or a NUMBER. It first fits the 5 and then the
  // variable token that replaced it, so the stage needs a stop of its own; without one this test
  // would hang.
  any->tokens.push_back(std::make_shared<TokenValue>(TokenValue::Field{std::make_shared<PatternField>(
      PatternField::TypeGroup{{"VARIABLE", "NUMBER"}, "v"})}));
  any->data = std::make_shared<AstNode>();
  const auto line = run_line(engine, "5", "en", Pipeline::Full, {any});
  EXPECT_EQ(line.value_texts(), (Texts{"VARIABLE field"}));
}

TEST(LineTokenizer, ReducedPipelineReadsOnlyTheFormula) {
  const CalcEngine engine = testing::tokenizer_engine();
  // No + is put between 5 and 3, and "may" stays a word instead of becoming month 5. Aliases still
  // apply, which is how "times" becomes *.
  const struct {
    std::string line;
    Texts values;
  } cases[] = {
      {"{value} / 10", {"OPERATOR {", "TEXT value", "OPERATOR }", "OPERATOR /", "NUMBER 10"}},
      {"5 3", {"NUMBER 5", "NUMBER 3"}},
      {"may times 2", {"TEXT may", "OPERATOR *", "NUMBER 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_line(engine, c.line, "en", Pipeline::Reduced).value_texts(), c.values);
}

TEST(LineTokenizer, EveryStageIsLogged) {
  const CalcEngine engine = testing::tokenizer_engine();
  // The recorder has to exist before the line runs, or the messages would be missed.
  testing::LogRecorder log;
  run_line(engine, "5 3");
  // The order is part of the expectation. The note about the added operator comes before " >
  // missing_token_adder", so that stage logs its name after its work; "5 3" is used because it
  // needs the operator.
  const Texts full = {" > language_tokinizer",
                      " > regex_tokinizer",
                      " > alias_tokinizer",
                      " > update_token_variables",
                      " > dynamic_type_tokinizer",
                      " > rule_tokinizer",
                      " > token_generator",
                      " > token_cleaner",
                      "Added missing operator between two token",
                      " > missing_token_adder"};
  EXPECT_EQ(log.messages(), full);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.level, quelto::log::Level::Debug);
    EXPECT_EQ(line.target, "tallivore::tokinizer");
  }
  // A new recorder starts empty, so its list holds the second run alone.
  testing::LogRecorder reduced;
  run_line(engine, "5 3", "en", Pipeline::Reduced);
  EXPECT_EQ(reduced.messages(), (Texts{" > regex_tokinizer", " > alias_tokinizer"}));
}

TEST(LineTokenizer, RefusesTokensWhoseEndsFallInsideEarlierOnes) {
  const CalcEngine engine = testing::tokenizer_engine();
  CalcSession session;
  session.load_text("0123456789");
  LineTokenizer tokenizer(engine, session);
  // A token without a value still claims its range, here 2-5, against the calls that follow.
  ASSERT_TRUE(tokenizer.add_token(2, 5, std::nullopt, "234"));
  // The rows build on each other, so their order matters: 5-6 and 0-2 touch 2-5 without
  // overlapping and are taken, and after that 1-8 is refused because its start lies in 0-2.
  const struct {
    size_t start, end;
    bool taken;
  } cases[] = {
      {2, 5, false}, {3, 4, false}, {4, 7, false}, {0, 3, false}, {0, 5, false},
      {5, 6, true},  {0, 2, true},  {1, 8, false},  // the new ones now hold 0-2 and 5-6
      {7, 9, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tokenizer.add_token(c.start, c.end, TokenValue::Number{1}, "x"), c.taken) << c.start << "-" << c.end;
  // A token enclosing an earlier one without either end inside it is taken.
  CalcSession other;
  other.load_text("0123456789");
  LineTokenizer enclosing(engine, other);
  // Neither 2 nor the last position 5 lies in 3-4, so the overlap rule lets the wider token
  // through.
  ASSERT_TRUE(enclosing.add_token(3, 4, std::nullopt, "3"));
  EXPECT_TRUE(enclosing.add_token(2, 6, TokenValue::Number{1}, "2345"));
}

TEST(LineTokenizer, AnyTextGivesTokensOrNothing) {
  const CalcEngine engine = testing::tokenizer_engine();
  std::string long_line;
  for (int i = 0; i < 100; ++i) long_line += "12 km + ß € (x ";
  // The explicit length 4 keeps the zero byte inside the string, where a plain literal would end
  // at it. Other entries change length when their case is changed, such as İ, or hold more digits
  // than 64 bits can.
  const std::string cases[] = {
      long_line, "\xff\xfe 5", "{{{{}}}}", "[[[:]]]", "((((", "====", "\r", std::string("5\0 3", 4),
      "ßß est 5", "ﬃ 3pm İstanbul", "0x", "0b2", "1e5", "...", ",,,", "%", "$", "5 %% 5", "[TIME:999999999999999999999]",
  };
  for (const auto& text : cases) {
    for (const auto pipeline : {Pipeline::Full, Pipeline::Reduced, Pipeline::Pattern}) {
      const auto line = run_line(engine, text, "en", pipeline);
      // No values are compared, since returning at all is the main demand. A range must still not
      // run backwards.
      for (const auto& info : line.infos()) EXPECT_LE(info->start, info->end) << text;
    }
  }
}

}  // namespace
}  // namespace tallivore
