// The variable stage follows all variables in one walk over the line. Its
// answer must be that of the plain search it replaces: every variable
// looked for from the search start again after each replacement. Random
// lines of a few values, with names that share tokens, begin with slots or
// take their own uses, hold the walk to it.
#include <gtest/gtest.h>

#include <random>

#include "calculator/session.h"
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

TEST(VariableTokens, FollowingAllNamesInOneWalkFindsWhatThePlainSearchFinds) {
  const CalcEngine engine = testing::tokenizer_engine();
  // Line values: words in two cases, numbers, operators and slots.
  const std::vector<TokenValue> line_values = {
      TokenValue::Text{"a"},      TokenValue::Text{"A"},  TokenValue::Text{"b"},
      TokenValue::Text{"c"},      TokenValue::Number{1},  TokenValue::Number{2},
      TokenValue::Operator{U'+'}, slot(PatternField::Number{"n"}),
  };
  // Name values: the same, a slot taking numbers and variables, one taking
  // only words, and the use of a variable "c" that some sessions hold.
  const VariableRef c = testing::variable_holding({"c"});
  const std::vector<TokenValue> name_values = {
      TokenValue::Text{"a"}, TokenValue::Text{"b"}, TokenValue::Text{"c"}, TokenValue::Number{1},
      TokenValue::Operator{U'+'}, slot(PatternField::TypeGroup{{"VARIABLE", "NUMBER"}, "v"}),
      slot(PatternField::Text{"w", std::nullopt}), TokenValue::Variable{c},
  };
  std::mt19937 random(20240305);
  const auto pick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    CalcSession session;
    const size_t length = 1 + pick(12);
    session.load_text(std::string(length, 'x'));
    session.choose_language("en");
    if (pick(2) == 0) session.store_variable(c);
    for (size_t variables = pick(6); variables > 0; --variables) {
      auto variable = std::make_shared<VariableInfo>();
      for (size_t n = 1 + pick(3); n > 0; --n)
        variable->tokens.push_back(std::make_shared<TokenValue>(name_values[pick(name_values.size())]));
      variable->data = std::make_shared<AstNode>();
      session.store_variable(variable);
    }
    LineTokenizer tokenizer(engine, session);
    for (size_t i = 0; i < length; ++i) {
      const TokenValue& value = line_values[pick(line_values.size())];
      tokenizer.token_infos.push_back(std::make_shared<TokenInfo>(
          TokenInfo{i, i + 1, value, std::string(1, static_cast<char>('a' + i)), TokenStatus::Active}));
    }
    const auto expected = replaced_by_plain_search(copy_of(tokenizer.token_infos), session, 0);
    update_token_variables(tokenizer);
    ASSERT_EQ(described(tokenizer.token_infos), described(expected)) << "round " << round;
  }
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

}  // namespace
}  // namespace tallivore
