/*
 * Runs lines through the tokenizer up to the alias stage and checks which tokens got a new value.
 * An alias pairs a pattern with a replacement: a single atom such as [OPERATOR:*] becomes that
 * token value, and other text becomes a text token. Some tests use the built-in aliases, others
 * put their own lists into the engine to settle which alias wins.
 */
#include "calculator/tokenizer/alias_tokenizer/alias_tokenizer.h"

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

// The key goes into the pattern as regex source, so it has to form a valid expression. The word
// boundaries keep a key such as "x" from matching inside a longer word.
AliasPattern alias(const std::string& key, std::string replacement) {
  return {*Regex::compile("\\b" + key + "\\b"), std::move(replacement)};
}

TEST(AliasStage, GivesWordsTheMeaningOfTheirAlias) {
  const CalcEngine engine = testing::tokenizer_engine();
  // Case does not matter for a match. Operator words belong to one language, while "euro" is
  // replaced in both; a language without aliases of its own, "xx", leaves its words as they are.
  const struct {
    std::string line;
    std::string language;
    Texts tokens;
  } cases[] = {
      {"5 times 3", "en", {"NUMBER 5", "OPERATOR *", "NUMBER 3"}},
      {"5 Times 3", "en", {"NUMBER 5", "OPERATOR *", "NUMBER 3"}},
      {"5 TIMES 3", "en", {"NUMBER 5", "OPERATOR *", "NUMBER 3"}},
      {"9 minus 3", "en", {"NUMBER 9", "OPERATOR -", "NUMBER 3"}},
      {"6 kere 7", "tr", {"NUMBER 6", "OPERATOR *", "NUMBER 7"}},
      {"6 çarpı 7", "tr", {"NUMBER 6", "OPERATOR *", "NUMBER 7"}},
      {"6 carpi 7", "tr", {"NUMBER 6", "OPERATOR *", "NUMBER 7"}},
      {"6 kere 7", "en", {"NUMBER 6", "TEXT kere", "NUMBER 7"}},  // another language's word
      {"euro", "en", {"TEXT eur"}},
      {"euro", "tr", {"TEXT eur"}},
      {"timestamp", "en", {"TEXT timestamp"}},  // no word boundary after "times"
      {"−", "en", {"OPERATOR −"}},              // a lone sign has no word boundary
      {"_", "en", {"TEXT "}},                   // the underscore is a word character
      {"x unknownlanguage", "xx", {"TEXT x", "TEXT unknownlanguage"}},
  };
  for (const auto& c : cases) {
    const auto line = run_line(engine, c.line, c.language, Pipeline::Pattern);
    EXPECT_EQ(line.info_texts(), c.tokens) << c.line << " in " << c.language;
  }
}

// A money token keeps only its digits as text, so the currency word inside
// it is not matched by the alias of that word: "5 euro" stays an amount.
TEST(AliasStage, MoneyKeepsItsAmount) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto line = run_line(engine, "5 euro", "en", Pipeline::Pattern);
  EXPECT_EQ(line.info_texts(), (Texts{"MONEY 5 EUR"}));
  EXPECT_EQ(line.infos()[0]->original_text, "5");
}

// The token becomes an operator, yet it still covers the five characters of "times", from 2 up to
// but not including 7, so positions keep matching the typed line.
TEST(AliasStage, ChangesOnlyTheValue) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto line = run_line(engine, "2 times 3", "en", Pipeline::Pattern);
  const auto& token = *line.infos()[1];
  EXPECT_EQ(token.original_text, "times");
  EXPECT_EQ(token.start, 2u);
  EXPECT_EQ(token.end, 7u);
  EXPECT_EQ(token.status, TokenStatus::Active);
}

TEST(AliasStage, LanguageAliasHasTheLastWordAndTheFirstUsableAliasWins) {
  CalcEngine engine = testing::tokenizer_engine();
  // For x, the first replacement holds two atoms and is passed over with a warning, so the second
  // gives the division sign. For y, the general alias gives a number, which the language alias
  // then overrides.
  engine.alias_regex = {alias("x", "[OPERATOR:*][OPERATOR:+]"), alias("x", "[OPERATOR:/]"), alias("y", "[NUMBER:1]")};
  // Of two usable aliases for the same word the earlier one counts, so y ends as minus and the
  // plus is not used.
  engine.language_alias_regex["en"] = {alias("y", "[OPERATOR:-]"), alias("y", "[OPERATOR:+]")};
  testing::LogRecorder log;
  const auto line = run_line(engine, "x y", "en", Pipeline::Pattern);
  EXPECT_EQ(line.info_texts(), (Texts{"OPERATOR /", "OPERATOR -"}));
  // Only the replacement with two atoms is logged; passing over the later alias for y is silent.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "[OPERATOR:*][OPERATOR:+] has multiple atoms. It is not allowed");
  EXPECT_EQ(log.lines()[0].level, quelto::log::Level::Warn);
  EXPECT_EQ(log.lines()[0].target, "tallivore::tokinizer::alias_tokinizer");
}

TEST(AliasStage, ReplacementsThatAreNoAtomBecomeText) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.alias_regex = {alias("a", "[MONEY:1;EUR]"), alias("b", "plain [SIZE:1]"), alias("c", "")};
  // Without the language's own aliases, the outcome rests on the three set above.
  engine.language_alias_regex.clear();
  {
    testing::LogRecorder log;
    const auto line = run_line(engine, "a b c", "en", Pipeline::Pattern);
    EXPECT_EQ(line.info_texts(), (Texts{"TEXT [MONEY:1;EUR]", "TEXT plain [SIZE:1]", "TEXT "}));
  }
  // Atoms are recognised through this regex entry. Once it is gone, even a well-formed atom is
  // taken over as plain text.
  engine.token_parse_regex.erase("atom");
  engine.alias_regex = {alias("a", "[OPERATOR:*]")};
  EXPECT_EQ(run_line(engine, "a", "en", Pipeline::Pattern).info_texts(), (Texts{"TEXT [OPERATOR:*]"}));
}

}  // namespace
}  // namespace tallivore
