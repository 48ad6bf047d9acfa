/*
 * Runs single lines through the early pipeline stages and compares the tokens that the regex
 * parsers for numbers, money, percentages, times, zones, months, words and operators produce. The
 * parsers share one line, and a range claimed by one is closed to the others, which explains how
 * text is split between tokens. Engine settings such as decimal marks, time zone and language
 * change the reading. Token positions count bytes, while highlight spans count characters.
 */
#include "calculator/tokenizer/regex_tokenizer/regex_tokenizer.h"

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

struct TokenCase {
  std::string line;
  Texts tokens;  // the values of the line's tokens after the first stages
  // Rows may leave this out and are then read as English.
  std::string language = "en";
};

// Compares the complete token list in order, so an extra token fails a case just as a missing one
// does.
void expect_tokens(const CalcEngine& engine, const TokenCase& c) {
  const auto line = run_line(engine, c.line, c.language, Pipeline::Pattern);
  EXPECT_EQ(line.info_texts(), c.tokens) << c.line;
}

TEST(RegexTokenParsers, ReadNumbersWithTheEngineMarks) {
  const CalcEngine engine = testing::tokenizer_engine();
  // The fixture's engine uses a comma as decimal mark and a point for grouping. A letter such as k
  // multiplies when no further letter follows: "2k" is 2000, but "2km" is 2 and a word. The letter
  // of a plain number also remains as a text token. 0x8000000000000000 is 2^63, one past the
  // signed 64-bit range.
  const TokenCase cases[] = {
      {"10,5", {"NUMBER 10.5"}},
      {"1.000,5", {"NUMBER 1000.5"}},
      {"2k", {"NUMBER 2000", "TEXT k"}},
      {"2km", {"NUMBER 2", "TEXT km"}},
      {"1Z", {"NUMBER 1000000000000000000", "TEXT Z"}},
      {"3Y", {"NUMBER 3000000000000000000000", "TEXT Y"}},
      {"0x1F", {"NUMBER 31"}},
      {"0o17", {"NUMBER 15"}},
      {"0b101", {"NUMBER 5"}},
      {"5-3", {"NUMBER 5", "NUMBER -3"}},
      {"1,2,3", {"OPERATOR ,", "OPERATOR ,"}},  // two decimal marks: no number, the digits stay unclaimed
      // Too wide for the prefix form: the decimal parser reads what it can.
      {"0x8000000000000000", {"NUMBER 0", "TEXT x", "NUMBER 8000000000000000"}},
  };
  for (const auto& c : cases) expect_tokens(engine, c);
}

TEST(RegexTokenParsers, SwappedMarksReadTheOtherWay) {
  CalcEngine engine = testing::tokenizer_engine();
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  expect_tokens(engine, {"1,000.5", {"NUMBER 1000.5"}});
  // The comma now groups digits and is dropped, so the text that gave 10.5 above gives 105.
  expect_tokens(engine, {"10,5", {"NUMBER 105"}});
}

TEST(RegexTokenParsers, NumbersKeepTheirWrittenFormAndKind) {
  const CalcEngine engine = testing::tokenizer_engine();
  const struct {
    std::string line;
    NumberKind kind;
    size_t end;  // the token stops after the digits
  } cases[] = {
      {"0x1F", NumberKind::Hexadecimal, 4},
      {"0o17", NumberKind::Octal, 4},
      {"0b101", NumberKind::Binary, 5},
      {"2km", NumberKind::Decimal, 1},
  };
  for (const auto& c : cases) {
    const auto line = run_line(engine, c.line, "en", Pipeline::Pattern);
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(line.infos().empty()) << c.line;
    const auto& token = *line.infos().front();
    EXPECT_EQ(token.token_type->get<TokenValue::Number>()->kind, c.kind) << c.line;
    // The text is the whole match, "2km", although the token ends at byte 1. Text length and range
    // can therefore differ, and the bytes after the end stay free for another token.
    EXPECT_EQ(token.original_text, c.line) << c.line;
    EXPECT_EQ(token.start, 0u);
    EXPECT_EQ(token.end, c.end) << c.line;
  }
}

TEST(RegexTokenParsers, ReadMoneyPercentagesTimesAndZones) {
  const CalcEngine engine = testing::tokenizer_engine();
  // A currency word joins the number directly before it, as in "10 usd", but not one that carries
  // a notation letter: "10k usd" takes its currency elsewhere and leaves "usd" as text. Zones are
  // found in lower case, while "Today" with a capital stays a word. GMT+3 is stored as 180
  // minutes. The dates and "now" rest on the fixture's fixed clock, 5 March 2024 at 10:11:12.
  const TokenCase cases[] = {
      {"$10k", {"MONEY 10000 USD"}},
      {"10 usd", {"MONEY 10 USD"}},
      {"10k usd", {"MONEY 10000 USD", "TEXT usd"}},
      {"10 km", {"NUMBER 10", "TEXT km"}},
      {"10 €", {"MONEY 10 EUR"}},
      {"50%", {"PERCENT 50%"}},
      {"%50", {"PERCENT 50%"}},
      {"3pm", {"TIME 15:00:00 UTC"}},
      {"12pm", {"TIME 12:00:00 UTC"}},
      {"12am", {"TIME 12:00:00 UTC"}},
      {"11:30 pm", {"TIME 23:30:00 UTC"}},
      {"23:15:10", {"TIME 23:15:10 UTC"}},
      {"GMT+3", {"TIMEZONE GMT+3 180"}},
      {"est", {"TIMEZONE EST -300"}},
      {"cat", {"TIMEZONE CAT 120"}},
      {"today", {"DATE 05/03/2024 UTC"}},
      {"Today", {"TEXT Today"}},
      {"tomorrow", {"DATE 06/03/2024 UTC"}},
      {"yesterday", {"DATE 04/03/2024 UTC"}},
      {"now", {"TIME 10:11:12 UTC"}},
      {"hours", {"TEXT hours"}},
      {"5 # 6 and more", {"NUMBER 5"}},
      {"may", {"MONTH 5"}},
      {"3 mayıs", {"NUMBER 3", "MONTH 5"}, "tr"},
      {"2 + x", {"NUMBER 2", "OPERATOR +", "TEXT x"}},
      {"a\tb", {"TEXT a", "OPERATOR \t", "TEXT b"}},
  };
  for (const auto& c : cases) expect_tokens(engine, c);
}

TEST(RegexTokenParsers, MoneyTokenEndsAfterTheNotationLetter) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto line = run_line(engine, "10k usd", "en", Pipeline::Pattern);
  ASSERT_EQ(line.infos().size(), 2u);
  EXPECT_EQ(line.infos()[0]->original_text, "10");
  // End 3 covers the k although the text is just "10", so the k gives no token of its own and the
  // next one starts at "usd", byte 4.
  EXPECT_EQ(line.infos()[0]->end, 3u);
  EXPECT_EQ(line.infos()[1]->start, 4u);
}

TEST(RegexTokenParsers, ClockTimesAreTakenInTheEngineZone) {
  CalcEngine engine = testing::tokenizer_engine();
  ASSERT_TRUE(engine.apply_timezone("CET"));
  const auto line = run_line(engine, "3pm", "en", Pipeline::Pattern);
  ASSERT_EQ(line.infos().size(), 1u);
  const auto* time = line.infos()[0]->token_type->get<TokenValue::Time>();
  // The pointer is null when the token holds another kind, so the test stops here before reading
  // through it.
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->instant.seconds, 14u * 3600);  // 15:00 in CET is 14:00 UTC
  EXPECT_EQ(time->zone, (TimeOffset{"CET", 60}));
  EXPECT_EQ(line.tokenizer->token_infos[0]->token_type->to_text(), "15:00:00 CET");
}

TEST(RegexTokenParsers, MissingGroupsAndLanguagesAreSkipped) {
  CalcEngine engine = testing::tokenizer_engine();
  // Without its regexes the number parser finds nothing and the 5 stays unread. The 5 in the
  // expected MONTH 5 is the number of May, not the digit in the line.
  engine.token_parse_regex.erase("number");
  expect_tokens(engine, {"5 may", {"MONTH 5"}});
  expect_tokens(engine, {"may", {"TEXT may"}, "xx"});  // no months, no constant words
}

TEST(RegexTokenParsers, SpansAreCountedInCharactersAndTokensInBytes) {
  const CalcEngine engine = testing::tokenizer_engine();
  // "şubat" is 5 characters in 6 bytes and the euro sign 1 character in 3 bytes. The money token
  // thus covers bytes 7-13, while its amount and symbol are spans 6-8 and 9-10. The comment is
  // span 11-14 and gives no token.
  const auto line = run_line(engine, "şubat 10 € # é", "tr", Pipeline::Full);
  ASSERT_EQ(line.info_texts(), (Texts{"MONTH 2", "MONEY 10 EUR"}));
  EXPECT_EQ(line.infos()[0]->end, 6u);    // "ş" takes two bytes
  EXPECT_EQ(line.infos()[1]->start, 7u);
  EXPECT_EQ(line.infos()[1]->end, 13u);   // "€" takes three
  const std::vector<HighlightSpan> expected = {
      {0, 5, 9}, {6, 8, 1}, {9, 10, 2}, {11, 14, 6},
  };
  // Works on a copy put in order of position, because the parsers add spans in the order they run.
  auto spans = line.tokenizer->spans;
  spans.sort();
  EXPECT_EQ(spans.spans(), expected);
}

TEST(RegexTokenParsers, SpanKindsOfEachParser) {
  const CalcEngine engine = testing::tokenizer_engine();
  // One token may carry several spans: "$10k" is a single money value shown as symbol, digits and
  // letter.
  const struct {
    std::string line;
    std::vector<HighlightSpan> spans;
  } cases[] = {
      {"$10k", {{0, 1, 2}, {1, 3, 1}, {3, 4, 3}}},
      {"10km", {{0, 2, 1}, {2, 4, 3}}},
      {"50%", {{0, 2, 1}, {2, 3, 3}}},
      {"3pm est", {{0, 3, 4}, {4, 7, 2}}},
      {"x + usd", {{0, 1, 0}, {2, 3, 5}, {4, 7, 2}}},
      {"now", {{0, 3, 4}}},
  };
  for (const auto& c : cases) {
    // Copies the spans out before the temporary result of run_line is gone.
    auto spans = run_line(engine, c.line, "en", Pipeline::Full).tokenizer->spans;
    spans.sort();
    EXPECT_EQ(spans.spans(), c.spans) << c.line;
  }
}

}  // namespace
}  // namespace tallivore
