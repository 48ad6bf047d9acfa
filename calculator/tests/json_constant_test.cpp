/*
 * Feeds JSON text to read_json_constant and checks either the filled JsonConstant or the error
 * text. Apart from the position checks, which pass literal text, the tests start from
 * minimal_document(), alter it and hand the dumped text to the reader through read_ok, read_error
 * or a direct call. Since the base document reads without error, a rejection can be put down to
 * the change a case makes.
 */
#include "calculator/config/json_constant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tallivore {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The smallest document that reads, with one of every record.
Json minimal_document() {
  // Parsed anew on each call, so a case can erase or overwrite parts without touching the document
  // of the next one.
  return Json::parse(R"({
    "default_language": "en",
    "parse": {"number": ["[0-9]+"]},
    "alias": {"times": "[OPERATOR:*]"},
    "currency_alias": {"euro": "eur"},
    "currency_rates": {"eur": 0.5},
    "currencies": {"EUR": {"code": "EUR", "symbol": "€", "thousands_separator": " ",
                           "decimal_separator": ",", "symbol_on_left": false,
                           "space_between_amount_and_symbol": true, "decimal_digits": 2}},
    "languages": {"en": {
      "number_notation": {"k": 1},
      "long_months": {"may": 5},
      "short_months": {"may": 5},
      "word_group": {"conversion_group": ["to"], "empty": []},
      "constant_pair": {"now": 11},
      "rules": {"percent_calculator": {"rules": ["{PERCENT:p} {NUMBER:n}"], "samples": []}},
      "alias": {},
      "format": {"duration": [{"count": "1", "format": "1 second", "duration_type": "Second"}],
                 "date": {"full_date": "{day}"}}}},
    "type_group": {"NUMBER_OR_MONEY": ["NUMBER", "MONEY"]},
    "timezones": {"CET": 60},
    "type_conversion": [{"source": {"name": "a", "index": 1}, "target": {"name": "b", "index": 1},
                         "to_source_calculation": "{value}", "to_target_calculation": "{value}"}],
    "types": [{"name": "a", "items": [{"index": 1, "format": "{value} A", "parse": [], "names": ["a"],
                                        "upgrade_code": "{value}", "downgrade_code": "{value}"}]}]
  })");
}

// A failed read is recorded with its error text and yields an empty JsonConstant, so the calling
// test goes on; its later at() lookups then throw instead of reading a bad value.
JsonConstant read_ok(const Json& document) {
  auto read = read_json_constant(document.dump());
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
  // Dereferencing gives an lvalue, so without the move the whole constant would be copied.
  return read ? std::move(*read) : JsonConstant{};
}

// If the document is accepted after all, the failure is recorded and an empty text comes back,
// which the callers' StartsWith checks then reject too.
std::string read_error(const Json& document) {
  auto read = read_json_constant(document.dump());
  EXPECT_FALSE(read.has_value());
  return read ? "" : read.error();
}

// These helpers return references into the caller's document, so assigning to or erasing from the
// result changes that document. They look the path up afresh because ordered_json keeps members in
// a vector, where adding a key can move its siblings. A misspelt key would be created as null, not
// reported.
Json& english(Json& document) { return document["languages"]["en"]; }
Json& first_unit(Json& document) { return document["types"][0]["items"][0]; }
Json& euro(Json& document) { return document["currencies"]["EUR"]; }

TEST(JsonConstantReader, ReadsEveryRecord) {
  const JsonConstant c = read_ok(minimal_document());
  EXPECT_EQ(c.default_language, "en");
  EXPECT_EQ(c.parse.at("number"), std::vector<std::string>{"[0-9]+"});
  EXPECT_EQ(c.currencies.at("EUR").decimal_separator, ",");
  EXPECT_EQ(c.currency_rates.at("eur"), 0.5);
  const JsonLanguageConstant& en = c.languages.at("en");
  EXPECT_EQ(en.constant_pair.at("now"), 11);
  EXPECT_EQ(en.rules.at("percent_calculator").rules.size(), 1u);
  EXPECT_TRUE(en.word_group.at("empty").empty());
  EXPECT_EQ(en.format.duration.at(0).duration_type, DurationType::Second);
  EXPECT_EQ(c.type_conversion.at(0).target.name, "b");
  // The reference points into c, which has to stay a named local; taken from a temporary it would
  // dangle.
  const JsonDynamicTypeItem& unit = c.types.at(0).items.at(0);
  EXPECT_EQ(unit.upgrade_code, "{value}");
  // The base unit names none of these three keys, so the optionals have to be empty, which is not
  // the same as holding zero or false.
  EXPECT_FALSE(unit.decimal_digits);
  EXPECT_FALSE(unit.use_fract_rounding);
  EXPECT_FALSE(unit.remove_fract_if_zero);
}

TEST(JsonConstantReader, MissingRequiredKeysRejectTheDocument) {
  const struct {
    std::function<void(Json&)> change;
    std::string message;
  } cases[] = {
      {[](Json& d) { d.erase("default_language"); }, "missing field `default_language`"},
      {[](Json& d) { d.erase("types"); }, "missing field `types`"},
      {[](Json& d) { english(d)["rules"]["percent_calculator"].erase("samples"); }, "missing field `samples`"},
      {[](Json& d) { english(d)["format"].erase("date"); }, "missing field `date`"},
      {[](Json& d) { first_unit(d).erase("names"); }, "missing field `names`"},
      {[](Json& d) { euro(d).erase("decimal_digits"); }, "missing field `decimal_digits`"},
      {[](Json& d) { d["type_conversion"][0]["source"].erase("index"); }, "missing field `index`"},
  };
  for (const auto& c : cases) {
    Json document = minimal_document();
    c.change(document);
    // Joining " at line " to the message pins the field name to its end while leaving the position
    // open, since that depends on how dump() lays out the text.
    EXPECT_THAT(read_error(document), StartsWith(c.message + " at line "));
  }
}

// "invalid type" answers the wrong kind of JSON value, "invalid value" the right kind out of
// range: 256 is a number but passes the u8 limit of 255, and 3000000000 passes the i32 limit of
// 2147483647. A number_notation of 8 fits u8 and is refused later, by the list 0 to 7, whereas -1
// already fails as u8. A record written as an array must have its full length, so six currency
// values fail where seven are expected.
TEST(JsonConstantReader, WrongTypesAndRangesRejectTheDocument) {
  const struct {
    std::function<void(Json&)> change;
    std::string message;
  } cases[] = {
      {[](Json& d) { d["timezones"]["IST"] = 5.5; }, "invalid type: floating point `5.5`, expected i32"},
      {[](Json& d) { d["timezones"]["IST"] = 3000000000; }, "invalid value: integer `3000000000`, expected i32"},
      {[](Json& d) { d["timezones"]["IST"] = "330"; }, "invalid type: string \"330\", expected i32"},
      {[](Json& d) { d["parse"] = Json::array(); }, "invalid type: sequence, expected a map"},
      {[](Json& d) { d["parse"]["number"] = "[0-9]+"; }, "invalid type: string \"[0-9]+\", expected a sequence"},
      {[](Json& d) { d["currency_rates"]["eur"] = "0.5"; }, "invalid type: string \"0.5\", expected f64"},
      {[](Json& d) { english(d)["long_months"]["may"] = 256; }, "invalid value: integer `256`, expected u8"},
      {[](Json& d) { english(d)["constant_pair"]["now"] = -1; }, "invalid value: integer `-1`, expected u8"},
      {[](Json& d) { first_unit(d)["index"] = -1; }, "invalid value: integer `-1`, expected u64"},
      {[](Json& d) { first_unit(d)["decimal_digits"] = true; }, "invalid type: boolean `true`, expected u8"},
      {[](Json& d) { euro(d)["symbol_on_left"] = 1; }, "invalid type: integer `1`, expected a boolean"},
      {[](Json& d) { english(d)["number_notation"]["X"] = 8; },
       "invalid value: 8, expected one of: 0, 1, 2, 3, 4, 5, 6, 7"},
      {[](Json& d) { english(d)["number_notation"]["X"] = -1; }, "invalid value: integer `-1`, expected u8"},
      {[](Json& d) { english(d)["format"]["duration"][0]["duration_type"] = "second"; },
       "unknown variant `second`, expected one of `Second`, `Minute`, `Hour`, `Day`, `Week`, `Month`, `Year`"},
      {[](Json& d) { english(d)["format"]["duration"][0]["duration_type"] = Json::object({{"Second", Json::object()}}); },
       "invalid type: map, expected unit variant"},
      {[](Json& d) { english(d)["format"]["duration"][0]["duration_type"] = Json::object({{"Second", 0}}); },
       "invalid type: integer `0`, expected unit variant"},
      {[](Json& d) { d["languages"]["en"] = "en"; }, "invalid type: string \"en\", expected struct JsonLanguageConstant"},
      {[](Json& d) { euro(d) = Json::array({"EUR", "€", " ", ",", false, true}); },
       "invalid length 6, expected struct CurrencyInfo with 7 elements"},
  };
  for (const auto& c : cases) {
    Json document = minimal_document();
    c.change(document);
    EXPECT_THAT(read_error(document), StartsWith(c.message + " at line ")) << c.message;
  }
}

TEST(JsonConstantReader, ErrorsCarryLineAndColumn) {
  EXPECT_EQ(read_json_constant("{\n  \"default_language\": 7\n}").error(),
            "invalid type: integer `7`, expected a string at line 2 column 23");
  EXPECT_THAT(read_json_constant("{\"default_language\": ").error(), HasSubstr("line 1"));
  // Records may also be written as arrays, so an empty array fails on its length and not on its
  // type.
  EXPECT_THAT(read_json_constant("[]").error(), StartsWith("invalid length 0, expected struct JsonConstant"));
}

TEST(JsonConstantReader, RepeatedKeysInRecordsAreErrorsButTablesKeepTheLaterValue) {
  Json document = minimal_document();
  // nlohmann objects hold a key once, so the repeats are written as text.
  std::string text = document.dump();
  // Both dumps are compact and keep the same member order, so this text occurs unchanged inside
  // the full dump and can be found there.
  const std::string euro_text = euro(document).dump();
  std::string both_digit_keys = euro_text;
  // Inserting before the last character puts the extra key just inside the closing brace. The
  // camelCase spelling counts as the same field as decimal_digits, and the error names the
  // snake_case one.
  both_digit_keys.insert(both_digit_keys.size() - 1, R"(,"decimalDigits":3)");
  std::string with_repeat = text;
  with_repeat.replace(with_repeat.find(euro_text), euro_text.size(), both_digit_keys);
  auto rejected = read_json_constant(with_repeat);
  ASSERT_FALSE(rejected);
  EXPECT_THAT(rejected.error(), StartsWith("duplicate field `decimal_digits` at line 1"));

  std::string repeated_zone = text;
  // 8 is the length of "CET":60 with its quotes: five characters for the key, one colon, two
  // digits.
  repeated_zone.replace(repeated_zone.find(R"("CET":60)"), 8, R"("CET":60,"CET":120)");
  auto read = read_json_constant(repeated_zone);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->timezones.at("CET"), 120);
}

TEST(JsonConstantReader, CurrencyKeysMayBeCamelCase) {
  Json document = minimal_document();
  euro(document) = Json::parse(R"({"code": "EUR", "symbol": "€", "thousandsSeparator": " ",
      "decimalSeparator": ",", "symbolOnLeft": false, "spaceBetweenAmountAndSymbol": true, "decimalDigits": 2})");
  // Comparing the whole currency record shows that each renamed key reached the same field as its
  // snake_case form.
  EXPECT_EQ(read_ok(document).currencies.at("EUR"), read_ok(minimal_document()).currencies.at("EUR"));
}

TEST(JsonConstantReader, OptionalUnitSettingsUnknownKeysAndArrays) {
  Json document = minimal_document();
  first_unit(document)["decimal_digits"] = nullptr;
  first_unit(document)["use_fract_rounding"] = false;
  first_unit(document)["remove_fract_if_zero"] = nullptr;
  // An unknown key has to be skipped with its whole nested value, or reading would resume in the
  // middle of it.
  first_unit(document)["comment"] = Json::object({{"anything", Json::array({1, nullptr})}});
  document["notes"] = "skipped";
  // In array form the values are matched by position, in the order in which the base document
  // lists the currency keys.
  euro(document) = Json::array({"EUR", "€", " ", ",", false, true, 2});
  english(document)["format"]["duration"][0]["duration_type"] = Json::object({{"Minute", nullptr}});
  const JsonConstant c = read_ok(document);
  const JsonDynamicTypeItem& unit = c.types.at(0).items.at(0);
  EXPECT_FALSE(unit.decimal_digits);
  // Compared with false, not tested for truth: an empty optional does not equal false, so this
  // tells a stored false from the null settings around it, which read as absent.
  EXPECT_EQ(unit.use_fract_rounding, false);
  EXPECT_FALSE(unit.remove_fract_if_zero);
  EXPECT_EQ(c.currencies.at("EUR").decimal_digits, 2);
  EXPECT_EQ(c.languages.at("en").format.duration.at(0).duration_type, DurationType::Minute);
}

TEST(JsonConstantReader, TablesAreOrderedByKeyBytes) {
  Json document = minimal_document();
  // The zones are listed out of order on purpose of the check: insertion order would put WET first
  // and fail.
  document["timezones"] = Json::parse(R"({"WET": 0, "ChST": 600, "CET": 60, "ÇT": 1})");
  const JsonConstant c = read_ok(document);
  std::vector<std::string> keys;
  for (const auto& [name, minutes] : c.timezones) keys.push_back(name);
  // 'E' is a smaller byte than 'h', so CET precedes ChST, and Ç starts with a byte above ASCII, so
  // it comes last. The outer parentheses stop the macro from splitting the list at its commas.
  EXPECT_EQ(keys, (std::vector<std::string>{"CET", "ChST", "WET", "ÇT"}));
}

}  // namespace
}  // namespace tallivore
