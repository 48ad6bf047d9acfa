// How much of a long text the calculator reads: a line past the line limit
// answers nothing, and so does every line from the one that takes the lines
// read past the text limit; the lines before keep their answers.
#include <gtest/gtest.h>

#include <string>

#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace tallivore {
namespace {

// "1 + 1 + ... + 1" padded with spaces to exactly `bytes`.
std::string long_sum(size_t bytes, size_t& ones) {
  std::string text = "1";
  ones = 1;
  while (text.size() + 4 <= bytes) {
    text += " + 1";
    ++ones;
  }
  text.append(bytes - text.size(), ' ');
  return text;
}

std::string answer_of(const std::optional<CalcLineResult>& line) {
  if (!line) return "(nothing)";
  return line->result ? line->result->first : "error " + line->result.error();
}

TEST(LengthLimit, ALineLongerThanTheLimitAnswersNothing) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  size_t ones = 0;
  const std::string at_limit = long_sum(kMaxLineBytes, ones);
  const CalcResult read = engine.run_text("en", at_limit);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(answer_of(read.lines[0]), std::to_string(ones));

  // One byte more: passed over, while the lines around it are read.
  const CalcResult passed = engine.run_text("en", "2 + 2\n" + at_limit + " \n3 + 3");
  ASSERT_EQ(passed.lines.size(), 3u);
  EXPECT_EQ(answer_of(passed.lines[0]), "4");
  EXPECT_EQ(answer_of(passed.lines[1]), "(nothing)");
  EXPECT_EQ(answer_of(passed.lines[2]), "6");

  // Far longer lines cost no more than that.
  const CalcResult huge = engine.run_text("en", std::string(kMaxLineBytes * 100, '1'));
  ASSERT_EQ(huge.lines.size(), 1u);
  EXPECT_FALSE(huge.lines[0].has_value());
}

TEST(LengthLimit, LinesPastTheTextLimitAnswerNothing) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  const std::string line = "1 + 1";  // five bytes; line breaks do not count
  const size_t read = kMaxTextBytes / line.size();
  std::string text;
  for (size_t i = 0; i < read + 3; ++i) text += line + "\n";
  text += "\n2 + 2";
  const CalcResult result = engine.run_text("en", text);
  ASSERT_EQ(result.lines.size(), read + 5);
  for (size_t i = 0; i < read; ++i) ASSERT_EQ(answer_of(result.lines[i]), "2") << "line " << i;
  for (size_t i = read; i < result.lines.size(); ++i)
    EXPECT_EQ(answer_of(result.lines[i]), "(nothing)") << "line " << i;
}

TEST(LengthLimit, LongLinesCountAgainstTheTextAsTheirCostGrows) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  size_t ones = 0;
  const size_t bytes = kQuadraticFromBytes * 4;
  const std::string line = long_sum(bytes, ones);
  const size_t read = kMaxTextBytes / (bytes * bytes / kQuadraticFromBytes);
  ASSERT_GT(read, 0u);
  std::string text;
  for (size_t i = 0; i < read + 2; ++i) text += line + "\n";
  const CalcResult result = engine.run_text("en", text);
  ASSERT_EQ(result.lines.size(), read + 3);
  for (size_t i = 0; i < read; ++i) EXPECT_EQ(answer_of(result.lines[i]), std::to_string(ones)) << "line " << i;
  for (size_t i = read; i < result.lines.size(); ++i)
    EXPECT_EQ(answer_of(result.lines[i]), "(nothing)") << "line " << i;
}

// Three-letter names the calculator reads as a plain word each: no unit,
// month, currency or constant.
std::vector<std::string> plain_names(const CalcEngine& engine, size_t count) {
  std::vector<std::string> names;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z' && names.size() < count; ++c) {
        const std::string name{a, b, c};
        if (engine.find_currency(name)) continue;
        const CalcResult read = engine.run_text("en", name);
        const auto& line = read.lines.front();
        if (line && line->tokens.size() == 1 && line->tokens[0]->token_type->get<TokenValue::Text>())
          names.push_back(name);
      }
  return names;
}

// Many variables, each line naming many of them: every use is found.
TEST(LengthLimit, ManyVariablesNamedManyTimes) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  const std::vector<std::string> names = plain_names(engine, 1000);
  ASSERT_EQ(names.size(), 1000u);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += names[i] + "=" + std::to_string(i % 3) + "\n";
  size_t expected = 0;
  for (size_t i = 0; i < 64; ++i) {
    const size_t named = (i * 37) % names.size();
    text += (i > 0 ? " " : "") + names[named];
    expected += named % 3;
  }
  const CalcResult result = engine.run_text("en", text);
  ASSERT_EQ(result.lines.size(), names.size() + 1);
  EXPECT_EQ(answer_of(result.lines[1]), "1");
  EXPECT_EQ(answer_of(result.lines.back()), std::to_string(expected));
}

}  // namespace
}  // namespace tallivore
