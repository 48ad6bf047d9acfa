/*
 * Covers rules from pattern to result. A pattern such as "{NUMBER:a} of {NUMBER:b}" is turned into
 * tokens, match_rule_pattern looks for a run of line tokens that fits it, and the tokens that met
 * a named slot are passed on as fields. The rule stage calls the rule's function with them, marks
 * the run Removed, puts the result in front of it and goes round again until nothing applies. The
 * small functions below stand in for real rules; the last test ties the configured rule names to
 * the registry.
 */
#include "calculator/tokenizer/rule_tokenizer/rule_tokenizer.h"

#include <gtest/gtest.h>

#include "calculator/config/loader.h"
#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

// The tokens of `line` after the first stages, with the tokens whose text
// is in `removed` marked Removed.
std::vector<TokenInfoRef> line_tokens(const CalcEngine& engine, std::string_view line, const Texts& removed = {}) {
  // The tokens are shared, so they outlive the run that made them, and marking one changes the
  // token itself.
  auto tokens = run_line(engine, line, "en", Pipeline::Pattern).infos();
  for (auto& token : tokens)
    if (std::find(removed.begin(), removed.end(), token->original_text) != removed.end())
      token->status = TokenStatus::Removed;
  return tokens;
}

// Reduces the fields to slot name and token text so that they can be compared with a plain map.
std::map<std::string, std::string> filed(const RuleFields& fields) {
  std::map<std::string, std::string> out;
  for (const auto& [name, token] : fields.tokens) out[name] = token->original_text;
  return out;
}

TEST(RuleMatcher, FindsTheFirstRunThatFits) {
  const CalcEngine engine = testing::tokenizer_engine();
  const struct {
    std::string pattern;
    std::string line;
    Texts removed;
    // start and end are indexes into the token list, not bytes, with end one past the run. Removed
    // tokens inside the run, or passed over before its first hit, lie within these bounds but do
    // not count in matched: "1 of 2" with "of" removed gives 2 matched over 0-3.
    size_t matched, start, end;
    std::map<std::string, std::string> fields;
  } cases[] = {
      {"{NUMBER:a} of {NUMBER:b}", "1 of 2", {}, 3, 0, 3, {{"a", "1"}, {"b", "2"}}},
      {"{NUMBER:a} {NUMBER:b}", "1 of 2", {"of"}, 2, 0, 3, {{"a", "1"}, {"b", "2"}}},     // Removed passed over
      {"{NUMBER:a} {NUMBER:b}", "9 1 of 2", {"1", "of"}, 2, 0, 4, {{"a", "9"}, {"b", "2"}}},  // inside the run
      {"{NUMBER:a} {NUMBER:b}", "1 x 2 3", {}, 2, 2, 4, {{"a", "2"}, {"b", "3"}}},       // reset after x
      {"{NUMBER:a} {NUMBER:b}", "1 x 2 3", {"1", "x"}, 2, 0, 4, {{"a", "2"}, {"b", "3"}}},
      {"{NUMBER:a} {NUMBER:b}", "1 2 3 4", {}, 2, 0, 2, {{"a", "1"}, {"b", "2"}}},       // the first run only
      {"x y", "x x y", {}, 0, 3, 3, {}},                                                 // A, A, B against A, B
      {"x y", "X Y", {}, 2, 0, 2, {}},                                                   // words by case-folding
      {"{NUMBER:a} of", "x 2", {}, 1, 1, 2, {{"a", "2"}}},                               // runs out
  };
  for (const auto& c : cases) {
    const auto pattern = pretokenize_pattern(engine, "en", c.pattern);
    // A token that breaks a run is not tried again as the start of a new one. For "x y" on "x x y"
    // the second x resets the search, y then fails to fit x, and the result is 0 matched at 3-3. A
    // line that runs out midway still reports its partial count and fields, so a caller has to
    // compare matched with total.
    const RuleMatch m = match_rule_pattern("test", pattern, line_tokens(engine, c.line, c.removed));
    EXPECT_EQ(m.total, pattern.size()) << c.pattern << " / " << c.line;
    EXPECT_EQ(m.matched, c.matched) << c.pattern << " / " << c.line;
    EXPECT_EQ(m.start, c.start) << c.pattern << " / " << c.line;
    EXPECT_EQ(m.end, c.end) << c.pattern << " / " << c.line;
    EXPECT_EQ(filed(m.fields), c.fields) << c.pattern << " / " << c.line;
  }
}

TEST(RuleMatcher, AVariableFitsThroughItsValue) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto x = testing::variable_holding({"x"}, testing::item_node(TokenValue::Number{7}, item_type::kNumber, "NUMBER"));
  const auto pattern = pretokenize_pattern(engine, "en", "{NUMBER:a} {NUMBER:b}");
  auto tokens = line_tokens(engine, "2");
  // The variable is put in by hand because the Pattern run has no variables to find.
  tokens.insert(tokens.begin(), std::make_shared<TokenInfo>(TokenInfo{0, 1, TokenValue::Variable{x}, "x"}));
  EXPECT_TRUE(match_rule_pattern("test", pattern, tokens).full());
  // The word x is not a number, so the same slot must now refuse the variable.
  const auto text = testing::variable_holding({"t"}, AstNode::Symbol{"x"});
  tokens[0] = std::make_shared<TokenInfo>(TokenInfo{0, 1, TokenValue::Variable{text}, "t"});
  EXPECT_FALSE(match_rule_pattern("test", pattern, tokens).full());
}

// An error return does not stop the stage; it makes it go on to the next pattern or rule.
std::expected<TokenValue, std::string> sum(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  const auto a = field_number("a", fields);
  const auto b = field_number("b", fields);
  if (!a || !b) return std::unexpected(std::string("no numbers"));
  return TokenValue::Number{*a + *b};
}

// Ignores its fields, so the text "first" in a result shows that this function ran.
std::expected<TokenValue, std::string> tagged_first(const CalcEngine&, const LineTokenizer&, const RuleFields&) {
  return TokenValue::Text{"first"};
}

std::expected<TokenValue, std::string> refuse(const CalcEngine&, const LineTokenizer&, const RuleFields&) {
  return std::unexpected(std::string("Currency information not valid"));
}

// Reads "a" without a check, so it may be called only for patterns with a NUMBER slot of that
// name.
std::expected<TokenValue, std::string> increment(const CalcEngine&, const LineTokenizer&, const RuleFields& fields) {
  return TokenValue::Number{*field_number("a", fields) + 1};
}

// The patterns are tokenized by the same engine that later reads the line, so both sides are split
// alike. A null function is allowed and stands for a rule without code.
RuleEntry rule(const CalcEngine& engine, RuleFunction function, std::string name, const Texts& patterns) {
  RuleEntry entry{function, std::move(name), {}};
  for (const auto& text : patterns) entry.patterns.push_back(pretokenize_pattern(engine, "en", text));
  return entry;
}

TEST(RuleStage, ReplacesRunsUntilNoRuleApplies) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.rule["en"] = {rule(engine, sum, "sum", {"{NUMBER:a} plus {NUMBER:b}"})};
  const auto line = run_line(engine, "1 plus 2 plus 3");
  EXPECT_EQ(line.value_texts(), (Texts{"NUMBER 6"}));
  const auto& made = *line.infos()[0];
  EXPECT_EQ(made.start, 0u);
  // The result spans the whole run, all 15 bytes of "1 plus 2 plus 3", and has no text of its own.
  EXPECT_EQ(made.end, 15u);
  EXPECT_EQ(made.original_text, "");
  // The first round makes 3 out of "1 plus 2", the second makes 6 out of that 3 and the last "plus
  // 3". Used tokens stay in the list behind their result, so the first "removed NUMBER 3" is the
  // intermediate sum.
  EXPECT_EQ(line.info_texts(), (Texts{"NUMBER 6", "removed NUMBER 3", "removed NUMBER 1", "removed TEXT plus",
                                      "removed NUMBER 2", "removed TEXT plus", "removed NUMBER 3"}));
}

TEST(RuleStage, RulesRunInListOrderAndFailuresTryTheNextPattern) {
  CalcEngine engine = testing::tokenizer_engine();
  // Both patterns of "convert" fit, the first on all of "5 to x" and the second on "5 to", and
  // both calls fail. "pending" has no function and is passed over. "first" then succeeds and uses
  // up the tokens, which leaves "second" nothing to fit.
  engine.rule["en"] = {
      rule(engine, refuse, "convert", {"{NUMBER:a} to {TEXT:b}", "{NUMBER:a} {TEXT:b}"}),
      rule(engine, nullptr, "pending", {"{NUMBER:a} to {TEXT:b}"}),
      rule(engine, tagged_first, "first", {"{NUMBER:a} to {TEXT:b}"}),
      rule(engine, sum, "second", {"{NUMBER:a} to {TEXT:b}"}),
  };
  testing::LogRecorder log;
  const auto line = run_line(engine, "5 to x");
  EXPECT_EQ(line.info_texts(), (Texts{"TEXT first", "removed NUMBER 5", "removed TEXT to", "removed TEXT x"}));
  Texts errors;
  for (const auto& l : log.lines())
    if (l.level == quelto::log::Level::Info) errors.push_back(l.message);
  // Exactly two errors: had "second" been called, its "no numbers" would be here too.
  EXPECT_EQ(errors, (Texts{"Rule execution error, Currency information not valid",
                           "Rule execution error, Currency information not valid"}));
  for (const auto& l : log.lines())
    if (l.message.starts_with("Rule")) {
      EXPECT_EQ(l.target, "tallivore::tokinizer::rule_tokinizer");
    }
}

TEST(RuleStage, TheTypeWordIsHighlightedAsAUnit) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.rule["en"] = {rule(engine, tagged_first, "apples", {"{NUMBER:a} {TEXT:type:apples}"})};
  const auto line = run_line(engine, "3 apples");
  // The slot named type turns the span of "apples", 2-8, into kind 3; the number keeps its kind 1.
  EXPECT_EQ(line.tokenizer->spans.spans(), (std::vector<HighlightSpan>{{0, 1, 1}, {2, 8, 3}}));
}

TEST(RuleStage, LanguagesWithoutRulesAndPatternsThatCannotEndAreLeftAlone) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.rule.clear();
  // The word "plus" is plain text here, so the + comes from the stage that adds missing operators.
  EXPECT_EQ(run_line(engine, "1 plus 2").value_texts(), (Texts{"NUMBER 1", "OPERATOR +", "NUMBER 2"}));
  // An empty pattern would fit anywhere, and the result of "again" fits its own NUMBER slot. The
  // expected 6 means that the first is skipped and the second applied once, instead of counting up
  // without end.
  engine.rule["en"] = {rule(engine, increment, "again", {"", "{NUMBER:a}"})};
  EXPECT_EQ(run_line(engine, "5").value_texts(), (Texts{"NUMBER 6"}));
}

TEST(RuleRegistry, NamesEveryRuleOfTheBuiltInConfiguration) {
  const auto names = rule_function_names();
  EXPECT_EQ(names.size(), 19u);
  const CalcEngine engine = testing::tokenizer_engine();
  // Goes one way, from configuration to registry: a configured name without a function fails, an
  // unused function does not.
  for (const auto& [code, language] : engine.json_data.languages)
    for (const auto& [name, entry] : language.rules)
      EXPECT_TRUE(find_rule_function(name)) << name;
  // small_date has its own getter and is not found by name, so a configuration cannot ask for it
  // as a rule.
  EXPECT_FALSE(find_rule_function("small_date"));
  EXPECT_NE(small_date_function(), nullptr);
  EXPECT_FALSE(find_rule_function("no_such_rule"));
}

}  // namespace
}  // namespace tallivore
