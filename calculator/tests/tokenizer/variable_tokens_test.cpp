// The variable stage looks at each token only the names the line spells
// from there, and keeps what it learnt between replacements. Its answer
// must be that of the plain search it replaces: every variable looked for
// from the search start again after each replacement. Random lines of a few
// values, with names that share tokens, begin with slots or take their own
// uses, hold the stage to it.
#include <gtest/gtest.h>

#include <random>

#include "calculator/line_result.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/variable_tokens.h"

namespace tallivore {
namespace {

std::vector<TokenInfoRef> copy_of(const std::vector<TokenInfoRef>& tokens) {
  std::vector<TokenInfoRef> out;
  for (const auto& token : tokens) out.push_back(std::make_shared<TokenInfo>(*token));
  return out;
}

// The plain search: each variable scans the tokens from the search start; a
// mismatch restarts its name after the mismatching token. The earliest run
// wins, then the longest, then the first in key order; a name whose first
// run is a token standing for it already sits this search out.
std::vector<TokenInfoRef> replaced_by_plain_search(std::vector<TokenInfoRef> tokens, const CalcSession& session,
                                                   size_t from) {
  for (;;) {
    std::optional<std::pair<size_t, VariableRef>> best;
    for (const auto& [key, variable] : session.variables) {
      const auto& name = variable->tokens;
      if (name.empty()) continue;
      std::optional<size_t> found;
      for (size_t j = from, matched = 0, start = from; j < tokens.size() && !found; ++j) {
        if (name[matched] && tokens[j]->equals_value(*name[matched])) {
          if (++matched == name.size()) found = start;
        } else {
          matched = 0;
          start = j + 1;
        }
      }
      if (!found) continue;
      const auto* held = tokens[*found]->token_type ? tokens[*found]->token_type->get<TokenValue::Variable>() : nullptr;
      if (name.size() == 1 && held && held->variable == variable) continue;
      if (!best || *found < best->first || (*found == best->first && name.size() > best->second->tokens.size()))
        best = std::pair{*found, variable};
    }
    if (!best) return tokens;
    const auto [start, variable] = *best;
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = first + static_cast<std::ptrdiff_t>(variable->tokens.size());
    std::string text;
    for (auto it = first; it != last; ++it) text += (*it)->original_text;
    auto use = std::make_shared<TokenInfo>(TokenInfo{(*first)->start, (*(last - 1))->end,
                                                     TokenValue::Variable{variable}, text, TokenStatus::Active});
    tokens.insert(tokens.erase(first, last), std::move(use));
  }
}

std::vector<std::string> described(const std::vector<TokenInfoRef>& tokens) {
  std::vector<std::string> out;
  for (const auto& token : tokens)
    out.push_back(testing::tagged(*token->token_type) + " '" + token->original_text + "' " +
                  std::to_string(token->start) + "-" + std::to_string(token->end));
  return out;
}

TokenValue slot(PatternField field) { return TokenValue::Field{std::make_shared<PatternField>(std::move(field))}; }

// Random sessions and lines drawn from the given values: the variable stage
// leaves the tokens the plain search leaves.
struct RandomLines {
  std::vector<TokenValue> line_values;
  std::vector<TokenValue> name_values;
  VariableRef held;  // a variable half of the sessions hold, if any
  size_t longest_line = 0;
  size_t variables_below = 0;
  size_t longest_name = 0;
  int rounds = 0;
  unsigned seed = 0;
};

void expect_plain_search_results(const RandomLines& lines) {
  const CalcEngine engine = testing::tokenizer_engine();
  std::mt19937 random(lines.seed);
  const auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  for (int round = 0; round < lines.rounds; ++round) {
    CalcSession session;
    const size_t length = 1 + pick(lines.longest_line);
    session.load_text(std::string(length, 'x'));
    session.choose_language("en");
    if (lines.held && pick(2) == 0) session.store_variable(lines.held);
    for (size_t variables = pick(lines.variables_below); variables > 0; --variables) {
      auto variable = std::make_shared<VariableInfo>();
      for (size_t n = 1 + pick(lines.longest_name); n > 0; --n)
        variable->tokens.push_back(
            std::make_shared<TokenValue>(lines.name_values[pick(lines.name_values.size())]));
      variable->data = std::make_shared<AstNode>();
      session.store_variable(variable);
    }
    LineTokenizer tokenizer(engine, session);
    for (size_t i = 0; i < length; ++i) {
      const TokenValue& value = lines.line_values[pick(lines.line_values.size())];
      tokenizer.token_infos.push_back(std::make_shared<TokenInfo>(
          TokenInfo{i, i + 1, value, std::string(1, static_cast<char>('a' + i)), TokenStatus::Active}));
    }
    const auto expected = replaced_by_plain_search(copy_of(tokenizer.token_infos), session, 0);
    update_token_variables(tokenizer);
    ASSERT_EQ(described(tokenizer.token_infos), described(expected)) << "round " << round;
  }
}

TEST(VariableTokens, FollowingAllNamesInOneWalkFindsWhatThePlainSearchFinds) {
  // Line values: words in two cases, numbers, operators and slots.
  // Name values: the same, a slot taking numbers and variables, one taking
  // only words, and the use of a variable "c" that some sessions hold.
  const VariableRef c = testing::variable_holding({"c"});
  expect_plain_search_results({
      .line_values = {TokenValue::Text{"a"}, TokenValue::Text{"A"}, TokenValue::Text{"b"}, TokenValue::Text{"c"},
                      TokenValue::Number{1}, TokenValue::Number{2}, TokenValue::Operator{U'+'},
                      slot(PatternField::Number{"n"})},
      .name_values = {TokenValue::Text{"a"}, TokenValue::Text{"b"}, TokenValue::Text{"c"}, TokenValue::Number{1},
                      TokenValue::Operator{U'+'}, slot(PatternField::TypeGroup{{"VARIABLE", "NUMBER"}, "v"}),
                      slot(PatternField::Text{"w", std::nullopt}), TokenValue::Variable{c}},
      .held = c,
      .longest_line = 12,
      .variables_below = 6,
      .longest_name = 3,
      .rounds = 3000,
      .seed = 20240305,
  });
}

// Many names that share their first tokens, on lines where those tokens
// recur: where a name's attempt fails on a token that begins it again, or
// runs on past one, which variable a use means depends on where the
// attempts of each variable began.
TEST(VariableTokens, NamesSharingTheirFirstTokensAreFoundWhereThePlainSearchFindsThem) {
  expect_plain_search_results({
      .line_values = {TokenValue::Text{"a"}, TokenValue::Text{"A"}, TokenValue::Text{"a"}, TokenValue::Number{1},
                      TokenValue::Number{2}, TokenValue::Text{"b"}},
      .name_values = {TokenValue::Text{"a"}, TokenValue::Text{"a"}, TokenValue::Text{"a"}, TokenValue::Number{1},
                      TokenValue::Number{2}, TokenValue::Text{"b"}, slot(PatternField::Number{"n"})},
      .held = nullptr,
      .longest_line = 20,
      .variables_below = 16,
      .longest_name = 5,
      .rounds = 3000,
      .seed = 20240306,
  });
}

// A replacement can complete a name begun before it, so the search steps
// back, to where a name that had failed on the replaced tokens now fits:
// "b a c" with the variables c, "a <variable>" and "b <variable>" becomes
// one use of the last.
TEST(VariableTokens, AUseCanCompleteANameBegunBeforeIt) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto named = [](std::vector<TokenValue> values) {
    auto variable = std::make_shared<VariableInfo>();
    for (auto& value : values) variable->tokens.push_back(std::make_shared<TokenValue>(std::move(value)));
    variable->data = std::make_shared<AstNode>();
    return variable;
  };
  const TokenValue any_use = slot(PatternField::TypeGroup{{"VARIABLE"}, "v"});
  const auto line = testing::run_line(
      engine, "b a c", "en", testing::Pipeline::Full,
      {testing::variable_holding({"c"}), named({TokenValue::Text{"a"}, any_use}), named({TokenValue::Text{"b"}, any_use})});
  ASSERT_EQ(line.infos().size(), 1u);
  EXPECT_EQ(testing::tagged(*line.infos()[0]->token_type), "VARIABLE bfield");
  EXPECT_EQ(line.infos()[0]->original_text, "bac");
}

// Names that share their first token and part after it ("v1", "v10",
// "v v1", "v1 v2"), as the engine reads them from the lines that define
// them: which variable each use means. Blanks do not part a name's tokens,
// so "v 1" names v1; of the names that begin at one token the longest wins;
// an attempt that fails on a token does not begin the name at that token,
// so "v v v1" holds v1 but not "v v1", and "v v v v1" neither; "v1 0 = 100"
// assigns v10, whose key leaves out the operator put between 1 and 0, but
// "v1 0" still reads v1 and 0.
TEST(VariableTokens, NamesSharingTheirFirstTokenMeanTheVariableTheRulesPick) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  const std::string defined = "v1 = 1\nv10 = 10\nv2 = 2\nv v1 = 7\nv1 v2 = 12\n";
  struct Case {
    const char* lines;  // after `defined`; the last one is compared
    const char* read;   // the values the parser reads, and the answer
  };
  const Case cases[] = {
      {"v1", "VARIABLE v1, = 1"},
      {"v10", "VARIABLE v10, = 10"},
      {"v 1", "VARIABLE v1, = 1"},
      {"V1", "VARIABLE v1, = 1"},
      {"v1 0", "VARIABLE v1, OPERATOR +, NUMBER 0, = 1"},
      {"v1 + v10 + v2", "VARIABLE v1, OPERATOR +, VARIABLE v10, OPERATOR +, VARIABLE v2, = 13"},
      {"v1 v2", "VARIABLE v1v2, = 12"},
      {"v1 v1 v2", "VARIABLE v1, OPERATOR +, VARIABLE v1v2, = 13"},
      {"v10 v2", "VARIABLE v10, OPERATOR +, VARIABLE v2, = 12"},
      {"v v1", "VARIABLE vv1, = 7"},
      {"v v v1", "VARIABLE v1, = 1"},
      {"v v v v1", "NUMBER 1, = 1"},
      {"v1 v v1", "VARIABLE v1, OPERATOR +, VARIABLE vv1, = 8"},
      {"v1 0 = 100\nv1 0", "VARIABLE v1, OPERATOR +, NUMBER 0, = 1"},
      {"v1 0 = 100\nv10", "VARIABLE v10, = 100"},
      {"v1 0 = 100\nv1 + v10", "VARIABLE v1, OPERATOR +, VARIABLE v10, = 101"},
      {"v100 = 1000\nv10 0", "VARIABLE v10, OPERATOR +, NUMBER 0, = 10"},
      {"v100 = 1000\nv100", "VARIABLE v100, = 1,000"},
  };
  for (const Case& c : cases) {
    const CalcResult result = engine.run_text("en", defined + c.lines);
    ASSERT_FALSE(result.lines.empty());
    const auto& last = result.lines.back();
    ASSERT_TRUE(last) << c.lines;
    std::string read;
    for (const TokenValueRef& value : last->token_values) read += testing::tagged(*value) + ", ";
    read += "= " + (last->result ? last->result->first : "error: " + last->result.error());
    EXPECT_EQ(read, c.read) << c.lines;
  }
}

}  // namespace
}  // namespace tallivore
