// Whole lines through the calculator's entry point with everything the
// stages leave behind: the answer, every token (range, Removed or not, text)
// and every highlight span. The expected texts were recorded from the
// calculator as it was before its overlap checks were given an index and
// its rule and unit stages a word check, so they hold the stages to their
// results on numbers, percentages, units, money, months, dates, clock times,
// zones, durations, variables, comments, atoms, slots and letters of several
// byte lengths.
#include <gtest/gtest.h>

#include <string>

#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace tallivore {
namespace {

// Flattens a result into one string so that a single comparison covers the answer, the tokens and
// the spans. For 1 + 2 it builds "=3", then " T" with 0-1:1, 2-3:+ and 4-5:2, then " S" with
// 0-1/1, 2-3/5 and 4-5/1, and closes with ";". Separators are not escaped, and a token's text may
// hold spaces, as in 10:30 pm, so the form suits comparing and not parsing back. Changing any part
// of the layout invalidates the recorded texts below.
std::string recorded_form(const CalcResult& result) {
  std::string out;
  for (const auto& entry : result.lines) {
    // An absent line has nothing to dereference, so it is written as a bare mark. It still takes
    // its place in the string, which keeps the entries after it matched to their lines.
    if (!entry) {
      out += "-;";
      continue;
    }
    // The first character tells an answer from an error. Tokens and spans are written in both
    // cases, so a line that fails, such as 20% of what is 40, still has its stages checked.
    out += entry->result ? "=" + entry->result->first : "!" + entry->result.error();
    out += " T";
    // Tokens are written in stored order, unsorted, so that order is part of what is compared. A
    // combined token stands before the parts it replaced, which stay in the list marked r: 1 m
    // gives "0-3:" with no text, then "0-1r:1" and "2-3r:m". Offsets are bytes within the line: ß
    // takes two, so in "ß 5 may" the date token starts at 3.
    for (const auto& t : entry->tokens)
      out += " " + std::to_string(t->start) + "-" + std::to_string(t->end) +
             (t->status == TokenStatus::Removed ? "r" : "") + ":" + t->original_text;
    out += " S";
    // Spans count letters where tokens count bytes: in "ß 5 may" the 5 is span 2-3 but token 3-4.
    // They follow the written pieces and not the combined tokens, so 20% gives two spans under one
    // token, and a comment has a span but no token. The kind is printed as its number, so
    // renumbering the kinds would change the recorded texts.
    for (const auto& s : entry->spans)
      out += " " + std::to_string(s.start) + "-" + std::to_string(s.end) + "/" + std::to_string(s.kind);
    // Closes one line's entry; a text of several lines becomes several such entries in a row,
    // without line breaks.
    out += ";";
  }
  return out;
}

TEST(RecordedLines, GiveTheirRecordedTokensSpansAndAnswers) {
  // Money answers rest on the rates in the built-in configuration: 100 usd gives 83.45 €, so 10
  // eur + 10 usd is 10 + 8.345, shown as 18.35 €. Changing a rate there means changing these
  // texts.
  CalcEngine engine = CalcEngine::with_builtin_config();
  // Both marks have to be set before the first line runs. The recorded answers are written with
  // them, as in 14.29 and 1,000, while by default the engine puts "." between groups.
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  // One engine serves the whole table, yet the order of cases does not matter, because variables
  // last for one run_text call. The x assigned in "x = 5 # note" is a plain word again in the
  // later "(x )", where its span has kind 0 and not the 8 of a known variable.
  const struct {
    // Raw strings end at a parenthesis followed by a quote, so lines such as (- 5) need no
    // escapes.
    std::string line;
    std::string recorded;
  } cases[] = {
      {R"(1 + 2)",
       R"(=3 T 0-1:1 2-3:+ 4-5:2 S 0-1/1 2-3/5 4-5/1;)"},
      {R"(10+20)",
       R"(=30 T 0-2:10 2-5:+20 S 0-2/1 2-5/1;)"},
      {R"(2 * 3 + 4)",
       R"(=10 T 0-1:2 2-3:* 4-5:3 6-7:+ 8-9:4 S 0-1/1 2-3/5 4-5/1 6-7/5 8-9/1;)"},
      {R"((2 + 3) * 4)",
       R"(=20 T 0-1:( 1-2:2 3-4:+ 5-6:3 6-7:) 8-9:* 10-11:4 S 0-1/5 1-2/1 3-4/5 5-6/1 6-7/5 8-9/5 10-11/1;)"},
      {R"(100 / 7)",
       R"(=14.29 T 0-3:100 4-5:/ 6-7:7 S 0-3/1 4-5/5 6-7/1;)"},
      {R"(3 * -2 + 1)",
       R"(=-5 T 0-1:3 2-3:* 4-6:-2 7-8:+ 9-10:1 S 0-1/1 2-3/5 4-6/1 7-8/5 9-10/1;)"},
      {R"(0xFF + 1)",
       R"(=0x100 T 0-4:0xFF 5-6:+ 7-8:1 S 0-4/1 5-6/5 7-8/1;)"},
      {R"(0b101 + 0o17)",
       R"(=0b10100 T 0-5:0b101 6-7:+ 8-12:0o17 S 0-5/1 6-7/5 8-12/1;)"},
      {R"(2 ^ 8)",
       R"(=2 T 0-1:2 2-3:^ 4-5:8 S 0-1/1 2-3/5 4-5/1;)"},
      {R"(20% of 200)",
       R"(=40 T 0-10: 0-3r:20% 4-6r:of 7-10r:200 S 0-2/1 2-3/3 4-6/0 7-10/1;)"},
      {R"(200 + 10%)",
       R"(=220 T 0-3:200 4-5:+ 6-9:10% S 0-3/1 4-5/5 6-8/1 8-9/3;)"},
      {R"(15% on 80)",
       R"(=92 T 0-9: 0-3r:15% 4-6r:on 7-9r:80 S 0-2/1 2-3/3 4-6/0 7-9/1;)"},
      {R"(15% off 80)",
       R"(=68 T 0-10: 0-3r:15% 4-7r:off 8-10r:80 S 0-2/1 2-3/3 4-7/0 8-10/1;)"},
      {R"(50 is what % of 200)",
       R"(=%25 T 0-19: 0-2r:50 3-5r:is 6-10r:what 11-12r:% 13-15r:of 16-19r:200 S 0-2/1 3-5/0 6-10/0 11-12/5 13-15/0 16-19/1;)"},
      {R"(20% of what is 40)",
       R"(!Unknown calculation T 0-3:20% 4-6:of 7-11:what 12-14:is 15-17:40 S 0-2/1 2-3/3 4-6/0 7-11/0 12-14/0 15-17/1;)"},
      {R"(10% + 5%)",
       R"(=%15 T 0-3:10% 4-5:+ 6-8:5% S 0-2/1 2-3/3 4-5/5 6-7/1 7-8/3;)"},
      {R"(1 m + 50 cm)",
       R"(=1.50 Meter T 0-3: 0-1r:1 2-3r:m 4-5:+ 6-11: 6-8r:50 9-11r:cm S 0-1/1 2-3/3 4-5/5 6-8/1 9-11/3;)"},
      {R"(1 km / 1 m)",
       R"(=1,000 T 0-4: 0-1r:1 2-4r:km 5-6:/ 7-10: 7-8r:1 9-10r:m S 0-1/1 2-4/3 5-6/5 7-8/1 9-10/3;)"},
      {R"(1 ft to cm)",
       R"(=30.48 Centimeter T 0-10: 0-4r: 0-1r:1 2-4r:ft 5-7r:to 8-10r:cm S 0-1/1 2-4/3 5-7/0 8-10/3;)"},
      {R"(2 kb to byte)",
       R"(=2,048byte T 0-12: 0-4r: 0-1r:2 2-4r:kb 5-7r:to 8-12r:byte S 0-1/1 2-4/3 5-7/0 8-12/3;)"},
      {R"(5 inch in mm)",
       R"(=127 Millimeter T 0-12: 0-6r: 0-1r:5 2-6r:inch 7-9r:in 10-12r:mm S 0-1/1 2-6/3 7-9/0 10-12/3;)"},
      {R"(10 cm * 3)",
       R"(=30 Centimeter T 0-5: 0-2r:10 3-5r:cm 6-7:* 8-9:3 S 0-2/1 3-5/3 6-7/5 8-9/1;)"},
      {R"(5 km 5 km 5 km)",
       R"(=15 Kilometer T 0-4: 0-9: 0-14: 0-1r:5 2-4r:km 5-6r:5 7-9r:km 10-11r:5 12-14r:km S 0-1/1 2-4/3 5-6/1 7-9/3 10-11/1 12-14/3;)"},
      {R"(100 usd to eur)",
       R"(=83.45 € T 0-14: 0-7r:100 8-10r:to 11-14r:eur S 0-3/1 4-7/2 8-10/0 11-14/2;)"},
      {R"(10 eur + 10 usd)",
       R"(=18.35 € T 0-6:10 7-8:+ 9-15:10 S 0-2/1 3-6/2 7-8/5 9-11/1 12-15/2;)"},
      {R"($20 + 5)",
       R"(=$25.00 T 0-3:20 4-5:+ 6-7:5 S 0-1/2 1-3/1 4-5/5 6-7/1;)"},
      {R"($10k + 10k usd)",
       R"(=$20,000.00 T 0-4:10 5-6:+ 7-14: 7-10r:10 11-14r:usd S 0-1/2 1-3/1 3-4/3 5-6/5 7-9/1 9-10/3 11-14/2;)"},
      {R"(20% of 50 usd)",
       R"(=$10.00 T 0-13: 0-3r:20% 4-6r:of 7-13r:50 S 0-2/1 2-3/3 4-6/0 7-9/1 10-13/2;)"},
      {R"(5 March)",
       R"(=5 March T 0-7: 0-1r:5 2-7r:march S 0-1/1 2-7/9;)"},
      {R"(5 may)",
       R"(=5 May T 0-5: 0-1r:5 2-5r:may S 0-1/1 2-5/9;)"},
      {R"(may 5, 2021)",
       R"(=5 May 2021 T 0-11: 0-3r:may 4-6r:5, 7-11r:2021 S 0-3/9 4-6/1 7-11/1;)"},
      {R"(5 Mar 2021)",
       R"(=5 Mar 2021 T 0-10: 0-1r:5 2-5r:mar 6-10r:2021 S 0-1/1 2-5/9 6-10/1;)"},
      {R"(31/10/2024 + 61 days)",
       R"(=1 Jan 2025 T 0-10: 0-2r:31 2-3r:/ 3-5r:10 5-6r:/ 6-10r:2024 11-12:+ 13-20: 13-15r:61 16-20r:days S 0-2/1 2-3/5 3-5/1 5-6/5 6-10/1 11-12/5 13-15/1 16-20/3;)"},
      {R"(12:00 est)",
       R"(=12:00:00 EST T 0-9: 0-5r:12:00 6-9r:EST S 0-5/4 6-9/2;)"},
      {R"(12:00 EST)",
       R"(=12:00:00 EST T 0-9: 0-5r:12:00 6-9r:EST S 0-5/4 6-9/2;)"},
      {R"(10:30 pm cet to gmt+3)",
       R"(=00:30:00 GMT+3 T 0-21: 0-12r: 0-8r:10:30 pm 9-12r:CET 13-15r:to 16-21r:GMT+3 S 0-8/4 9-12/2 13-15/0 16-21/2;)"},
      {R"(01/01/1970 to unix)",
       R"(=0 T 0-18: 0-10r: 0-2r:01 2-3r:/ 3-5r:01 5-6r:/ 6-10r:1970 11-13r:to 14-18r:unix S 0-2/1 2-3/5 3-5/1 5-6/5 6-10/1 11-13/0 14-18/3;)"},
      {R"(5400 seconds)",
       R"(=1 hour 30 minutes T 0-12: 0-4r:5400 5-12r:seconds S 0-4/1 5-12/3;)"},
      {R"(1 hour 30 minutes)",
       R"(=1 hour 30 minutes T 0-17: 0-6r: 0-17r: 0-1r:1 2-6r:hour 7-9r:30 10-17r:minutes S 0-1/1 2-6/3 7-9/1 10-17/3;)"},
      {R"(3 days 2 hours)",
       R"(=3 days 2 hours T 0-14: 0-6r: 0-14r: 0-1r:3 2-6r:days 7-8r:2 9-14r:hours S 0-1/1 2-6/3 7-8/1 9-14/3;)"},
      {R"(1 day 1 day 1 day)",
       R"(=3 days T 0-17: 0-11r: 0-17r: 0-5r: 0-11r: 0-1r:1 2-5r:day 6-7r:1 8-11r:day 12-13r:1 14-17r:day S 0-1/1 2-5/3 6-7/1 8-11/3 12-13/1 14-17/3;)"},
      {R"(90 minutes as hours)",
       R"(=1 hour T 0-19: 0-10r: 0-2r:90 3-10r:minutes 11-13r:as 14-19r:hours S 0-2/1 3-10/3 11-13/0 14-19/3;)"},
      {R"(10:00 to 12:30)",
       R"(=2 hours 30 minutes T 0-14: 0-5r:10:00 6-8r:to 9-14r:12:30 S 0-5/4 6-8/0 9-14/4;)"},
      {R"(14 months)",
       R"(=1 year 2 months T 0-9: 0-2r:14 3-9r:months S 0-2/1 3-9/3;)"},
      {R"(a = 5)",
       R"(=5 T 0-1:a 2-3:= 4-5:5 S 0-1/7 2-3/5 4-5/1;)"},
      {R"(x = 5 # note)",
       R"(=5 T 0-1:x 2-3:= 4-5:5 S 0-1/7 2-3/5 4-5/1 6-12/6;)"},
      {R"(255 to hex)",
       R"(=0xFF T 0-10: 0-3r:255 4-6r:to 7-10r:hex S 0-3/1 4-6/0 7-10/3;)"},
      {R"(12 € 3)",
       R"(=15.00 € T 0-6:12 7-8:3 S 0-2/1 3-4/2 5-6/1;)"},
      {R"(5 3)",
       R"(=8 T 0-1:5 2-3:3 S 0-1/1 2-3/1;)"},
      {R"(5-3)",
       R"(=2 T 0-1:5 1-3:-3 S 0-1/1 1-3/1;)"},
      {R"((- 5))",
       R"(=-5 T 0-1:( 1-2:- 3-4:5 4-5:) S 0-1/5 1-2/5 3-4/1 4-5/5;)"},
      {R"(hello world 5)",
       R"(=5 T 0-5:hello 6-11:world 12-13:5 S 0-5/0 6-11/0 12-13/1;)"},
      {R"(ß 5 may)",
       R"(=5 May T 0-2:ß 3-8: 3-4r:5 5-8r:may S 0-1/0 2-3/1 4-7/9;)"},
      {R"(ﬃ 3pm)",
       R"(=15:00:00 UTC T 0-3:ﬃ 4-7:3pm S 0-1/0 2-5/4;)"},
      {R"(İstanbul 5)",
       R"(=5 T 0-9:İstanbul 10-11:5 S 0-8/0 9-10/1;)"},
      {R"(12 km + ß € (x )",
       R"(!No more token T 0-5: 0-2r:12 3-5r:km 6-7:+ 8-10:ß 11-14:€ 15-16:( 16-17:x S 0-2/1 3-5/3 6-7/5 8-9/0 10-11/5 12-13/5 13-14/0;)"},
      {R"(1.5k + 2M)",
       R"(!Unknown calculation T 0-3:1.5k 3-4:k 5-6:+ 7-9: 7-8r:2M 8-9r:M S 0-3/1 3-4/3 5-6/5 7-8/1 8-9/3;)"},
      {R"(3 pm + 1 hour)",
       R"(=16:00:00 UTC T 0-4:3 pm 5-6:+ 7-13: 7-8r:1 9-13r:hour S 0-4/4 5-6/5 7-8/1 9-13/3;)"},
      {R"(5 kg to g + 1 kg)",
       R"(=6,000 Gram T 0-9: 0-4r: 0-1r:5 2-4r:kg 5-7r:to 8-9r:g 10-11:+ 12-16: 12-13r:1 14-16r:kg S 0-1/1 2-4/3 5-7/0 8-9/3 10-11/5 12-13/1 14-16/3;)"},
      {R"(cat wet get)",
       R"(= T 0-3:CAT 4-7:WET 8-11:GET S 0-3/2 4-7/2 8-11/2;)"},
      {R"([NUMBER:2.5] + [OPERATOR:*] 2)",
       R"(!No more token T 0-12:[NUMBER:2.5] 13-14:+ 15-27:[OPERATOR:*] 28-29:2 S 13-14/5 28-29/1;)"},
      {R"({NUMBER:x} + 1)",
       R"(!Unknown calculation T 0-10:{NUMBER:x} 11-12:+ 13-14:1 S 11-12/5 13-14/1;)"},
      {R"(1 january 2020 + 1 day)",
       R"(=2 Jan 2020 T 0-14: 0-1r:1 2-9r:january 10-14r:2020 15-16:+ 17-22: 17-18r:1 19-22r:day S 0-1/1 2-9/9 10-14/1 15-16/5 17-18/1 19-22/3;)"},
  };
  // A mismatch is recorded and the loop goes on, so one run shows each line that changed, with its
  // input beside the two forms.
  for (const auto& c : cases) EXPECT_EQ(recorded_form(engine.run_text("en", c.line)), c.recorded) << c.line;
}

// Variables that hold numbers, units, durations, percentages, money, times
// and words, used where the unit and rule stages look for their phrases.
TEST(RecordedLines, VariablesInPhrasesGiveTheirRecordedResults) {
  // A variable can fill a slot in a phrase: with a = 5, "a km" becomes 5 Kilometer under one
  // combined token, and with x = 20%, "x off 80" is 80 - 16 = 64. A variable named like a unit
  // hides that unit: after km = 5, "3 km + km" builds no unit token and adds up to 3 + 5 + 5 = 13.
  // In the same way, after day = 2, "1 day + day" gives 1 + 2 + 2 = 5.
  CalcEngine engine = CalcEngine::with_builtin_config();
  engine.set_decimal_mark(".");
  engine.set_digit_group_mark(",");
  const struct {
    // Plain strings and not raw ones, because \n has to become a real line break here. The lines
    // of one text share a call, which is what lets the later ones see the variable set in the
    // first.
    std::string text;
    // Holds the entries of all lines in one string. Offsets start again at 0 on each line, so the
    // a of "a km" is 0-1 although it is on the second line.
    std::string recorded;
  } cases[] = {
      {"a = 5\na km\na km to m",
       "=5 T 0-1:a 2-3:= 4-5:5 S 0-1/7 2-3/5 4-5/1;=5 Kilometer T 0-4: 0-1r:a 2-4r:km S 0-1/8 2-4/3;=5,000 Meter T 0-9: 0-4r: 0-1r:a 2-4r:km 5-7r:to 8-9r:m S 0-1/8 2-4/3 5-7/0 8-9/3;"},
      {"d = 3 days\nd + 1 day\n2 d",
       "=3 days T 0-1:d 2-3:= 4-10: 4-5r:3 6-10r:days S 0-1/7 2-3/5 4-5/1 6-10/3;=4 days T 0-1:d 2-3:+ 4-9: 4-5r:1 6-9r:day S 0-1/8 2-3/5 4-5/1 6-9/3;!Unknown calculation T 0-1:2 2-3:d S 0-1/1 2-3/8;"},
      {"k = 10 km\nk to m\nk + 5 km",
       "=10 Kilometer T 0-1:k 2-3:= 4-9: 4-6r:10 7-9r:km S 0-1/7 2-3/5 4-6/1 7-9/3;=10,000 Meter T 0-6: 0-1r:k 2-4r:to 5-6r:m S 0-1/8 2-4/0 5-6/3;=15 Kilometer T 0-1:k 2-3:+ 4-8: 4-5r:5 6-8r:km S 0-1/8 2-3/5 4-5/1 6-8/3;"},
      {"x = 20%\nx of 200\nx off 80",
       "=%20 T 0-1:x 2-3:= 4-7:20% S 0-1/7 2-3/5 4-6/1 6-7/3;=40 T 0-8: 0-1r:x 2-4r:of 5-8r:200 S 0-1/8 2-4/0 5-8/1;=64 T 0-8: 0-1r:x 2-5r:off 6-8r:80 S 0-1/8 2-5/0 6-8/1;"},
      {"km = 5\n3 km + km",
       "=5 T 0-2:km 3-4:= 5-6:5 S 0-2/7 3-4/5 5-6/1;=13 T 0-1:3 2-4:km 5-6:+ 7-9:km S 0-1/1 2-4/8 5-6/5 7-9/8;"},
      {"day = 2\n1 day + day",
       "=2 T 0-3:day 4-5:= 6-7:2 S 0-3/7 4-5/5 6-7/1;=5 T 0-1:1 2-5:day 6-7:+ 8-11:day S 0-1/1 2-5/8 6-7/5 8-11/8;"},
      {"p = 10 usd\np to eur",
       "=$10.00 T 0-1:p 2-3:= 4-10:10 S 0-1/7 2-3/5 4-6/1 7-10/2;=8.35 € T 0-8: 0-1r:p 2-4r:to 5-8r:eur S 0-1/8 2-4/0 5-8/2;"},
      {"t = 12:00\nt est",
       "=12:00:00 UTC T 0-1:t 2-3:= 4-9:12:00 S 0-1/7 2-3/5 4-9/4;=12:00:00 EST T 0-5: 0-1r:t 2-5r:EST S 0-1/8 2-5/2;"},
  };
  // The whole text is printed on a failure, since a later line's result depends on the assignment
  // before it.
  for (const auto& c : cases) EXPECT_EQ(recorded_form(engine.run_text("en", c.text)), c.recorded) << c.text;
}

}  // namespace
}  // namespace tallivore
