// How much of a long text the calculator reads: a line past the line limit
// answers nothing; the line whose length or work takes the text past the
// text limit answers nothing and ends the reading; the lines before keep
// their answers.
#include <gtest/gtest.h>

#include <string>

#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace tallivore {
namespace {

// A whole number as the engine writes it by default, with "." between
// groups of three digits.
// Built by appending: GCC 12 at -O2 reads the insertions as a copy of
// impossible length (a false stringop-overflow, an error in the optimised
// build).
std::string grouped(size_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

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
  EXPECT_EQ(answer_of(read.lines[0]), grouped(ones));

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

TEST(LengthLimit, LinesPastTheTextLimitAreNotVisited) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  const std::string line = "1 + 1";
  // Each line counts its bytes, the cost of a line and a little work.
  const size_t at_least = kMaxTextBytes / (line.size() + kLineCostBytes + 1);
  const size_t at_most = kMaxTextBytes / (line.size() + kLineCostBytes);
  std::string text;
  for (size_t i = 0; i < at_most + 10; ++i) text += line + "\n";
  text += "2 + 2";
  const CalcResult result = engine.run_text("en", text);
  ASSERT_GE(result.lines.size(), at_least);
  ASSERT_LE(result.lines.size(), at_most + 1);
  for (size_t i = 0; i + 1 < result.lines.size(); ++i) ASSERT_EQ(answer_of(result.lines[i]), "2") << "line " << i;
  EXPECT_EQ(answer_of(result.lines.back()), "(nothing)");
}

// Megabytes cost no more than the limit: reading stops where the limit is
// spent, and a text ending there answers the same.
TEST(LengthLimit, ATextOfMegabytesAnswersItsFirstLines) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  const std::string head = "2 + 2\n3 * 3\n";
  for (const std::string& rest : {std::string(10 << 20, '\n'), [] {
                                    std::string ones;
                                    for (int i = 0; i < 5'000'000; ++i) ones += "1\n";
                                    return ones;
                                  }()}) {
    const std::string text = head + rest;
    const CalcResult result = engine.run_text("en", text);
    ASSERT_GE(result.lines.size(), 3u);
    EXPECT_LE(result.lines.size(), kMaxTextBytes / kLineCostBytes);
    EXPECT_EQ(answer_of(result.lines[0]), "4");
    EXPECT_EQ(answer_of(result.lines[1]), "9");
    EXPECT_EQ(answer_of(result.lines.back()), "(nothing)");
    const CalcResult cut = engine.run_text("en", text.substr(0, kMaxTextBytes));
    ASSERT_EQ(cut.lines.size(), result.lines.size());
    for (size_t i = 0; i < cut.lines.size(); ++i) EXPECT_EQ(answer_of(cut.lines[i]), answer_of(result.lines[i]));
  }
}

// A line of many phrases costs the unit and rule stages a pass over the
// line for each phrase: past the work the text allows, it answers nothing,
// and ends the reading. A pasted column of as many bytes is read whole.
TEST(LengthLimit, LinesCountTheirWorkAgainstTheText) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  const auto days = [](size_t count) {
    std::string line;
    for (size_t i = 0; i < count; ++i) line += "1 day ";
    return line;
  };
  EXPECT_EQ(answer_of(engine.run_text("en", days(200)).lines[0]), "6 months 2 weeks 6 days");
  const CalcResult dear = engine.run_text("en", days(1000) + "\n2 + 2");
  ASSERT_EQ(dear.lines.size(), 1u);
  EXPECT_EQ(answer_of(dear.lines[0]), "(nothing)");

  std::string column;
  size_t sum = 0;
  for (size_t i = 1; column.size() < days(1000).size(); ++i) {
    column += std::to_string(i) + " ";
    sum += i;
  }
  const CalcResult cheap = engine.run_text("en", column + "\n2 + 2");
  ASSERT_EQ(cheap.lines.size(), 2u);
  EXPECT_EQ(answer_of(cheap.lines[0]), grouped(sum));
  EXPECT_EQ(answer_of(cheap.lines[1]), "4");

  // Lines of phrases that are each read use up the text sooner than their
  // bytes alone would.
  std::string text;
  const size_t fit_by_bytes = kMaxTextBytes / (days(40).size() + 1 + kLineCostBytes);
  for (size_t i = 0; i < fit_by_bytes; ++i) text += days(40) + "\n";
  const CalcResult lines = engine.run_text("en", text);
  ASSERT_LT(lines.lines.size(), fit_by_bytes);
  for (size_t i = 0; i + 1 < lines.lines.size(); ++i) EXPECT_EQ(answer_of(lines.lines[i]), "1 month 1 week 3 days") << i;
  EXPECT_EQ(answer_of(lines.lines.back()), "(nothing)");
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

// Many variables, each line naming many of them: every use is found, with
// names that differ in their first token and with names that share it
// ("v0000", "v0001", ...: the word "v" and a number).
TEST(LengthLimit, ManyVariablesNamedManyTimes) {
  const CalcEngine engine = CalcEngine::with_builtin_config();
  std::vector<std::string> numbered;
  for (size_t i = 0; i < 1000; ++i)
    numbered.push_back("v" + std::string(i < 10 ? 3 : i < 100 ? 2 : 1, '0') + std::to_string(i));
  for (const std::vector<std::string>& names : {plain_names(engine, 1000), numbered}) {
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
    ASSERT_EQ(result.lines.size(), names.size() + 1) << names.front();
    EXPECT_EQ(answer_of(result.lines[1]), "1") << names.front();
    EXPECT_EQ(answer_of(result.lines.back()), std::to_string(expected)) << names.front();
  }
}

}  // namespace
}  // namespace tallivore
