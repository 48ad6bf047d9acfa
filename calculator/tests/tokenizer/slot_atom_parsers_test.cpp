/*
 * Runs texts with braces and brackets through the pattern pipeline and checks which slots and
 * atoms come out. Slot tests compare the debug text of the field behind a token, while atom tests
 * mostly call parse_atom directly with the engine's "atom" patterns. Input that cannot be read
 * must yield no slot or atom, and the log checks settle which of these failures are reported and
 * which stay silent.
 */
#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"
#include "calculator/tokenizer/regex_tokenizer/atom_parser.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

// The slot of a line that is one pattern slot, or null.
PatternFieldRef only_slot(const testing::TokenizedLine& line) {
  // Returns null when the line gives more or fewer than one token, when that token has no type, or
  // when it is not a field, so callers assert on the result before using it.
  if (line.infos().size() != 1 || !line.infos()[0]->token_type) return nullptr;
  const auto* field = line.infos()[0]->token_type->get<TokenValue::Field>();
  return field ? field->field : nullptr;
}

// A group's words come from the line's language: the same group has four words in "en" and none in
// "tr", yet a slot is made both times. The optional third part becomes Some or None, and a name
// joined by _OR_ becomes a list of types.
TEST(PatternSlotParser, MakesTheSlotTheFieldTextNames) {
  const CalcEngine engine = testing::tokenizer_engine();
  const struct {
    std::string text;
    std::string language;
    std::string debug;
  } cases[] = {
      {"{GROUP:conversion:conversion_group}", "en", R"(Group("conversion", ["in", "into", "as", "to"]))"},
      {"{GROUP:conversion:conversion_group}", "tr", R"(Group("conversion", []))"},
      {"{TEXT:type:unixtime}", "en", R"(Text("type", Some("unixtime")))"},
      {"{TEXT:currency}", "en", R"(Text("currency", None))"},
      {"{NUMBER:value}", "en", R"(Number("value"))"},
      {"{DATE_TIME:at}", "en", R"(DateTime("at"))"},
      {"{DATE:d}", "en", R"(Date("d"))"},
      {"{TIME:t}", "en", R"(Time("t"))"},
      {"{MONEY:m}", "en", R"(Money("m"))"},
      {"{PERCENT:p}", "en", R"(Percent("p"))"},
      {"{MONTH:month}", "en", R"(Month("month"))"},
      {"{DURATION:1}", "en", R"(Duration("1"))"},
      {"{TIMEZONE:zone}", "en", R"(Timezone("zone"))"},
      {"{DYNAMIC_TYPE:source}", "en", R"(DynamicType("source", None))"},
      {"{DYNAMIC_TYPE:source:memory}", "en", R"(DynamicType("source", Some("memory")))"},
      {"{NUMBER_OR_MONEY:number}", "en", R"(TypeGroup(["NUMBER", "MONEY"], "number"))"},
  };
  for (const auto& c : cases) {
    const auto slot = only_slot(run_line(engine, c.text, c.language, Pipeline::Pattern));
    ASSERT_NE(slot, nullptr) << c.text;
    EXPECT_EQ(slot->debug(), c.debug) << c.text;
  }
}

// A GROUP without a group name, or with one that is not configured, is dropped silently. An
// unknown field type is dropped too, but leaves a log line.
TEST(PatternSlotParser, SkipsSlotsThatNameNothing) {
  const CalcEngine engine = testing::tokenizer_engine();
  {
    // The block ends this recorder before the next one is installed. Its destructor resets the
    // global logger, so ending later it would cut off the second recorder.
    testing::LogRecorder log;
    for (const char* text : {"{GROUP:x}", "{GROUP:x:no_such_group}"}) {
      const auto line = run_line(engine, text, "en", Pipeline::Pattern);
      for (const auto& info : line.infos()) EXPECT_FALSE(info->token_type->get<TokenValue::Field>()) << text;
    }
    EXPECT_TRUE(log.messages().empty());
  }
  testing::LogRecorder log;
  const auto line = run_line(engine, "{COLOUR:c}", "en", Pipeline::Pattern);
  // The text stays for the later parsers: the braces become operators.
  EXPECT_EQ(line.info_texts(), (Texts{"OPERATOR {", "TEXT COLOUR", "OPERATOR :", "TEXT c", "OPERATOR }"}));
  // Asserted, not just expected, because the lines below index the first entry.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "Field type not found, COLOUR");
  EXPECT_EQ(log.lines()[0].level, quelto::log::Level::Info);
  EXPECT_EQ(log.lines()[0].target, "tallivore::tokinizer::regex_tokinizer::field");
}

TEST(PatternSlotParser, PatternsBecomeSlotsBetweenWords) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto line = run_line(engine, "{PERCENT:p} of {NUMBER_OR_MONEY:number}", "en", Pipeline::Pattern);
  EXPECT_EQ(line.info_texts(), (Texts{"FIELD field", "TEXT of", "FIELD field"}));
  // Both slots show as "FIELD field", so the name has to be read from the token itself.
  EXPECT_EQ(line.infos()[2]->field_name(), "number");
}

TEST(AtomParser, ReadsEveryKnownKind) {
  CalcEngine engine = testing::tokenizer_engine();
  // Atom data is written with "." whatever mark the user has chosen. The comma set here would
  // break "2.5" if the atoms followed the engine's setting.
  engine.set_decimal_mark(",");
  const auto& patterns = engine.token_parse_regex.at("atom");
  // Time data is seconds of the day from 0 to 86399, so 3600 is 01:00:00 and 86400 is refused.
  // Money needs an amount and a currency split by ";", and a third part is ignored.
  const struct {
    std::string text;
    Texts atoms;
  } cases[] = {
      {"[OPERATOR:*]", {"OPERATOR *"}},
      {"[NUMBER:2.5]", {"NUMBER 2.5"}},
      {"[PERCENT:10]", {"PERCENT 10%"}},
      {"[MONEY:12;eur]", {"MONEY 12 EUR"}},
      {"[MONEY:1.5;usd;extra]", {"MONEY 1.5 USD"}},
      {"[TIME:3600]", {"TIME 01:00:00 UTC"}},
      {"[TIME:+86399]", {"TIME 23:59:59 UTC"}},
      {"eur", {}},
      {"a [OPERATOR:-] b [NUMBER:1]", {"OPERATOR -", "NUMBER 1"}},
      // Data that does not read gives no atom.
      {"[NUMBER:x]", {}},
      {"[MONEY:12]", {}},
      {"[MONEY:x;eur]", {}},
      {"[TIME:86400]", {}},
      {"[TIME:-1]", {}},
  };
  for (const auto& c : cases) {
    Texts atoms;
    for (const auto& atom : parse_atom(engine, c.text, patterns)) atoms.push_back(testing::tagged(atom.value));
    EXPECT_EQ(atoms, c.atoms) << c.text;
  }
  // Positions count from the start of the text and the end is exclusive: the atom begins after "ab
  // " at 3 and is 12 characters long, so it ends at 15.
  const auto atoms = parse_atom(engine, "ab [OPERATOR:-]", patterns);
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].start, 3u);
  EXPECT_EQ(atoms[0].end, 15u);
  EXPECT_EQ(atoms[0].text, "[OPERATOR:-]");
}

TEST(AtomParser, LogsUnknownKindsAndCurrencies) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto& patterns = engine.token_parse_regex.at("atom");
  testing::LogRecorder log;
  // Currency codes in atoms match by case: "eur" is read above, "EUR" is not. Both failures are
  // logged at Info and give no atom.
  EXPECT_TRUE(parse_atom(engine, "[MONEY:12;EUR]", patterns).empty());
  EXPECT_TRUE(parse_atom(engine, "[SIZE:3]", patterns).empty());
  EXPECT_EQ(log.messages(), (Texts{"Currency information not found, EUR", "Atom type not found, SIZE"}));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.level, quelto::log::Level::Info);
    EXPECT_EQ(line.target, "tallivore::tokinizer::regex_tokinizer::atom");
  }
}

TEST(AtomParser, AtomsInALineBecomeTokens) {
  const CalcEngine engine = testing::tokenizer_engine();
  const auto line = run_line(engine, "5 [OPERATOR:*] 3", "en", Pipeline::Pattern);
  EXPECT_EQ(line.info_texts(), (Texts{"NUMBER 5", "OPERATOR *", "NUMBER 3"}));
  // The token keeps the bracketed source text although its value is just the operator.
  EXPECT_EQ(line.infos()[1]->original_text, "[OPERATOR:*]");
}

}  // namespace
}  // namespace tallivore
