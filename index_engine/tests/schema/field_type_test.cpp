/*
 * Pins the properties a field type reports, and how the options of each type are read from and
 * written to JSON. In the option tables each input takes one path: the text is parsed, the type
 * tag picks the options to read, and the result is written back compactly or turned into its error
 * message. Reading accepts members in different orders, unknown members and some left-out ones,
 * while writing has one fixed order. The exact error texts are part of what is tested, so
 * rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "index_engine/schema/field_type.h"
#include "index_engine/schema/field_type_json.h"

namespace korvane {
namespace {

namespace json = quelto::json;

// Fills in a tokenizer name, so that the property cases vary only the record option and the norms.
TextFieldIndexing indexing(IndexRecordOption record, bool fieldnorms, std::string tokenizer = "default") {
  return TextFieldIndexing{record, fieldnorms, std::move(tokenizer)};
}

TEST(FieldTypeTest, Properties) {
  struct Case {
    std::string label;
    FieldType type;
    bool indexed;
    bool stored;
    bool fieldnorms;
    // Empty when the type is not indexed.
    std::optional<IndexRecordOption> record;
    Type value_type;
  };
  using R = IndexRecordOption;
  // The options are filled by position, and the orders differ: numeric options take indexed,
  // fieldnorms, stored, fast, but bytes options take indexed, fieldnorms, fast, stored. Norms need
  // an indexed field, so the i64 case with fieldnorms set and indexed unset reports none, and a
  // JSON field reports none even when its indexing asks for them. The facet counts as indexed
  // although it is given nothing but its stored flag.
  const std::vector<Case> cases = {
      {"text unindexed", FieldType::text({std::nullopt, true}), false, true, false, std::nullopt, Type::Str},
      {"text", FieldType::text({indexing(R::Position, true), false}), true, false, true, R::Position, Type::Str},
      {"text no norms", FieldType::text({indexing(R::Freq, false), false}), true, false, false, R::Freq, Type::Str},
      {"json with norms", FieldType::json_object({true, indexing(R::Freq, true)}), true, true, false, R::Freq,
       Type::Json},
      {"json unindexed", FieldType::json_object({false, std::nullopt}), false, false, false, std::nullopt,
       Type::Json},
      {"u64", FieldType::u64({true, true, false, std::nullopt}), true, false, true, R::Basic, Type::U64},
      {"i64 norms unindexed", FieldType::i64({false, true, true, std::nullopt}), false, true, false, std::nullopt,
       Type::I64},
      {"f64", FieldType::f64({true, false, false, Cardinality::MultiValues}), true, false, false, R::Basic,
       Type::F64},
      {"date", FieldType::date({true, true, true, std::nullopt}), true, true, true, R::Basic, Type::Date},
      {"facet", FieldType::facet({false}), true, false, false, R::Basic, Type::Facet},
      {"bytes", FieldType::bytes({true, true, false, true}), true, true, true, R::Basic, Type::Bytes},
      {"bytes unindexed", FieldType::bytes({false, true, true, false}), false, false, false, std::nullopt,
       Type::Bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.type.is_indexed(), c.indexed);
    EXPECT_EQ(c.type.is_stored(), c.stored);
    EXPECT_EQ(c.type.has_fieldnorms(), c.fieldnorms);
    EXPECT_EQ(c.type.index_record_option(), c.record);
    EXPECT_EQ(c.type.value_type(), c.value_type);
  }
}

TEST(FieldTypeTest, TypeCodesAndNames) {
  const std::string codes = "suifdhbj";
  const std::vector<std::string> debug = {"Str", "U64", "I64", "F64", "Date", "Facet", "Bytes", "Json"};
  for (size_t i = 0; i < codes.size(); ++i) {
    // The code at index i belongs to the name at index i, so s is Str and h is Facet.
    const auto type = type_from_code(static_cast<uint8_t>(codes[i]));
    ASSERT_TRUE(type);
    EXPECT_EQ(type_debug_name(*type), debug[i]);
  }
  // Codes are case-sensitive: s is known, S is not.
  for (int code : {0, int{'a'}, int{'S'}, 0xFF}) EXPECT_FALSE(type_from_code(static_cast<uint8_t>(code))) << code;
  EXPECT_EQ(cardinality_debug(Cardinality::MultiValues), "MultiValues");
  EXPECT_EQ(fast_value_type_debug(FastValueType::Date), "Date");
  EXPECT_TRUE(has_freq(IndexRecordOption::Freq));
  EXPECT_FALSE(has_positions(IndexRecordOption::Freq));
  // The record options are ordered by how much they keep, which lets them be compared with
  // less-than.
  EXPECT_LT(IndexRecordOption::Basic, IndexRecordOption::Position);
}

// Reads `text` as the options of `tag` and writes them back compactly, or
// gives the error message.
std::string read_and_write(FieldTypeTag tag, std::string_view text) {
  auto value = json::parse(text);
  // This text lacks the error prefix used below, so a malformed input in a table cannot pass for
  // an expected error.
  if (!value) return "parse error";
  auto type = field_type_from_json(tag, *value);
  if (!type) return "error: " + type.error().message;
  return json::write_compact(options_to_json(*type));
}

TEST(FieldOptionsJsonTest, ReadingWithDefaultsAndWritingInOrder) {
  struct Case {
    FieldTypeTag tag;
    std::string input;
    std::string output;
  };
  using T = FieldTypeTag;
  // A fieldnorms member that is missing or null takes the value of indexed: true in the first
  // case, false in the second. An enum value may be a string or a map with one key, so
  // {"single":null} reads as single. On writing, an unset fast is left out of numeric options,
  // whereas an unset indexing is written as null. Unknown members, such as comment, are skipped.
  const std::vector<Case> cases = {
      {T::U64, R"({"indexed":true,"stored":false})", R"({"indexed":true,"fieldnorms":true,"stored":false})"},
      {T::I64, R"({"stored":true,"fast":"multi","fieldnorms":null,"indexed":false})",
       R"({"indexed":false,"fieldnorms":false,"fast":"multi","stored":true})"},
      {T::F64, R"({"indexed":true,"fieldnorms":false,"fast":{"single":null},"stored":false})",
       R"({"indexed":true,"fieldnorms":false,"fast":"single","stored":false})"},
      {T::Date, R"({"indexed":false,"fieldnorms":true,"fast":null,"stored":false})",
       R"({"indexed":false,"fieldnorms":true,"stored":false})"},
      {T::Bytes, R"({"stored":false,"fast":true,"indexed":true})",
       R"({"indexed":true,"fieldnorms":true,"fast":true,"stored":false})"},
      {T::Str, R"({"stored":true})", R"({"indexing":null,"stored":true})"},
      {T::Str, R"({"indexing":{"tokenizer":"raw","fieldnorms":true,"record":{"position":{}}},"stored":false})",
       R"({"indexing":{"record":"position","fieldnorms":true,"tokenizer":"raw"},"stored":false})"},
      {T::Facet, R"({"stored":true,"comment":[1,2,{"a":null}]})", R"({"stored":true})"},
      {T::JsonObject, R"({"indexing":{"record":"freq","fieldnorms":true,"tokenizer":"en_stem"},"stored":true})",
       R"({"stored":true,"indexing":{"record":"freq","fieldnorms":true,"tokenizer":"en_stem"}})"},
      {T::JsonObject, R"({"stored":false,"indexing":null})", R"({"stored":false,"indexing":null})"},
      // Array forms, in member order.
      {T::U64, R"([true,null,"single",false])", R"({"indexed":true,"fieldnorms":true,"fast":"single","stored":false})"},
      {T::Str, R"([["basic",false,"raw"],true])",
       R"({"indexing":{"record":"basic","fieldnorms":false,"tokenizer":"raw"},"stored":true})"},
      {T::Facet, R"([false])", R"({"stored":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_and_write(c.tag, c.input), c.output) << c.input;
}

TEST(FieldOptionsJsonTest, ReadingErrors) {
  struct Case {
    FieldTypeTag tag;
    std::string input;
    std::string message;
  };
  using T = FieldTypeTag;
  // The first fault ends the reading: {"fieldnorms":true} lacks both indexed and stored, and only
  // indexed is named. Bytes options must give fast, while numeric options may leave it out. In a
  // short array the length reported is the index of the first value that cannot be defaulted:
  // [true] as numeric options lacks indexes 1 to 3, but 1 and 2 have defaults, so it is 3; bytes
  // options have no default for fast at index 2, so it is 2.
  const std::vector<Case> cases = {
      {T::Bytes, R"({"indexed":true,"stored":true})", "missing field `fast`"},
      {T::U64, R"({"fieldnorms":true})", "missing field `indexed`"},
      {T::U64, R"({"indexed":true})", "missing field `stored`"},
      {T::Str, R"({"indexing":null})", "missing field `stored`"},
      {T::Str, R"({"stored":true,"indexing":{"record":"basic","fieldnorms":true}})", "missing field `tokenizer`"},
      {T::Str, R"({"stored":true,"indexing":{"fieldnorms":true}})", "missing field `record`"},
      {T::Str, R"({"stored":true,"indexing":{"record":"positions","fieldnorms":true,"tokenizer":"x"}})",
       "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
      {T::Str, R"({"stored":true,"indexing":{"record":2,"fieldnorms":true,"tokenizer":"x"}})",
       "invalid type: integer `2`, expected string or map"},
      {T::Str, R"({"stored":true,"indexing":{"record":{"basic":null,"freq":null},"fieldnorms":true,"tokenizer":"x"}})",
       "invalid value: map, expected map with a single key"},
      {T::Str, R"({"stored":true,"indexing":{"record":"basic","fieldnorms":true,"tokenizer":5}})",
       "invalid type: integer `5`, expected a string"},
      {T::U64, R"({"indexed":true,"stored":false,"fast":"many"})",
       "unknown variant `many`, expected `single` or `multi`"},
      {T::U64, R"({"indexed":1,"stored":false})", "invalid type: integer `1`, expected a boolean"},
      {T::Facet, R"({"stored":null})", "invalid type: null, expected a boolean"},
      {T::Facet, R"({"stored":true,"stored":true})", "duplicate field `stored`"},
      {T::Str, R"("text")", "invalid type: string \"text\", expected struct TextOptions"},
      {T::Str, R"({"stored":true,"indexing":[]})", "invalid length 0, expected struct TextFieldIndexing with 3 elements"},
      {T::U64, R"(5)", "invalid type: integer `5`, expected struct NumericOptionsDeser"},
      {T::Bytes, R"(null)", "invalid type: null, expected struct BytesOptionsDeser"},
      {T::Facet, R"(true)", "invalid type: boolean `true`, expected struct FacetOptions"},
      {T::JsonObject, R"(1.5)", "invalid type: floating point `1.5`, expected struct JsonObjectOptions"},
      // Arrays: short ones name the first missing value without default,
      // long ones their length.
      {T::Str, R"([])", "invalid length 0, expected struct TextOptions with 2 elements"},
      {T::Str, R"([null])", "invalid length 1, expected struct TextOptions with 2 elements"},
      {T::U64, R"([true])", "invalid length 3, expected struct NumericOptionsDeser with 4 elements"},
      {T::Bytes, R"([true])", "invalid length 2, expected struct BytesOptionsDeser with 4 elements"},
      {T::Facet, R"([])", "invalid length 0, expected struct FacetOptions with 1 element"},
      {T::Facet, R"([true,false])", "invalid length 2, expected 1 element in sequence"},
      {T::U64, R"([true,true,null,true,1])", "invalid length 5, expected 4 elements in sequence"},
      {T::JsonObject, R"([true,null,null])", "invalid length 3, expected 2 elements in sequence"},
  };
  // The prefix proves that the message came from reading the options and not from parsing the
  // text.
  for (const Case& c : cases) EXPECT_EQ(read_and_write(c.tag, c.input), "error: " + c.message) << c.input;
}

TEST(FieldOptionsJsonTest, PrettyFormOfTextOptions) {
  // Setting the indexing options replaces only that part, so stored stays true.
  const TextOptions options = TextOptions{std::nullopt, true}.set_indexing_options(
      TextFieldIndexing{IndexRecordOption::Freq, false, "default"});
  EXPECT_EQ(json::write_pretty(to_json(options)),
            "{\n"
            "  \"indexing\": {\n"
            "    \"record\": \"freq\",\n"
            "    \"fieldnorms\": false,\n"
            "    \"tokenizer\": \"default\"\n"
            "  },\n"
            "  \"stored\": true\n"
            "}");
}

TEST(FieldOptionsJsonTest, TypeNames) {
  struct Case {
    std::string input;
    std::string result;
  };
  // A type name may also be a map with one key. The empty map is refused because it has no key to
  // take the name from.
  const std::vector<Case> cases = {
      {R"("text")", "text"},
      {R"({"json_object":null})", "json_object"},
      {R"("string")",
       "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `date`, `facet`, `bytes`, "
       "`json_object`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
  };
  for (const Case& c : cases) {
    // Each input in the table is valid JSON, so the parsed value is used without a check.
    auto tag = field_type_tag_from_json(*json::parse(c.input));
    // One column holds either the name read back or the error message.
    EXPECT_EQ(tag ? std::string(field_type_name(*tag)) : tag.error().message, c.result) << c.input;
  }
}

}  // namespace
}  // namespace korvane
