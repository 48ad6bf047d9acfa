/*
 * Covers a schema as an ordered list of field entries, built in code or read from JSON. The
 * builder gives out field numbers in the order of the calls, and a lookup by name finds the latest
 * field of that name. The JSON tests go through read_schema, which parses the text and then hands
 * the value to Schema::from_json, so errors of both steps arrive the same way. Names are checked
 * when an entry is constructed in code, but not when it is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "index_engine/schema/schema.h"

namespace korvane {
namespace {

namespace json = quelto::json;

TextOptions stored_text() { return TextOptions{std::nullopt, true}; }

json::Result<Schema> read_schema(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return Schema::from_json(*value);
}

TEST(SchemaTest, LaterFieldTakesOverTheName) {
  SchemaBuilder builder;
  EXPECT_EQ(builder.add_text_field("a", stored_text()), Field(0));
  EXPECT_EQ(builder.add_field(FieldEntry::new_bytes("b", BytesOptions{true, true, false, true})), Field(1));
  // The second field named a gets its own number and does not replace the first; only the lookup
  // by name moves on, from 0 to 2.
  EXPECT_EQ(builder.add_text_field("a", TextOptions{}), Field(2));
  const Schema schema = std::move(builder).build();
  EXPECT_EQ(schema.get_field("a"), Field(2));
  EXPECT_EQ(schema.get_field("b"), Field(1));
  EXPECT_EQ(schema.get_field("c"), std::nullopt);
  ASSERT_EQ(schema.num_fields(), 3u);
  EXPECT_TRUE(schema.get_field_entry(Field(0)).is_stored());
  EXPECT_FALSE(schema.get_field_entry(Field(2)).is_stored());
  // Both fields named a are written, so the numbering survives a round trip.
  const auto written = schema.to_json();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["name"], "a");
  EXPECT_EQ(written[1]["name"], "b");
  EXPECT_EQ(written[2]["name"], "a");
  // Read back, the same tie-break holds.
  auto read = read_schema(json::write_compact(written));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->get_field("a"), Field(2));
  EXPECT_EQ(*read, schema);
}

TEST(SchemaTest, PrettyJsonFormAndRoundTrip) {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{}.set_indexing_options(
                                      TextFieldIndexing{IndexRecordOption::Position, true, "default"}));
  // The initializer gives stored before fast, while the JSON form writes fast before stored.
  builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{true, true, true, Cardinality::SingleValue})));
  const Schema schema = std::move(builder).build();
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"name\": \"title\",\n"
      "    \"type\": \"text\",\n"
      "    \"options\": {\n"
      "      \"indexing\": {\n"
      "        \"record\": \"position\",\n"
      "        \"fieldnorms\": true,\n"
      "        \"tokenizer\": \"default\"\n"
      "      },\n"
      "      \"stored\": false\n"
      "    }\n"
      "  },\n"
      "  {\n"
      "    \"name\": \"count\",\n"
      "    \"type\": \"u64\",\n"
      "    \"options\": {\n"
      "      \"indexed\": true,\n"
      "      \"fieldnorms\": true,\n"
      "      \"fast\": \"single\",\n"
      "      \"stored\": true\n"
      "    }\n"
      "  }\n"
      "]";
  EXPECT_EQ(json::write_pretty(schema.to_json()), expected);
  // Reading must restore the built schema, and writing that again must restore the text byte for
  // byte.
  auto read = read_schema(expected);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, schema);
  EXPECT_EQ(json::write_pretty(read->to_json()), expected);
}

TEST(SchemaTest, EntryKeysInAnyOrder) {
  std::array<std::string, 3> members = {R"("name":"n")", R"("type":"i64")",
                                        R"("options":{"indexed":true,"stored":false})"};
  // Starting from the sorted order is what lets next_permutation reach all six orders.
  std::sort(members.begin(), members.end());
  // The text gives no fieldnorms, so they follow indexed and are true.
  const FieldEntry expected("n", FieldType::i64(NumericOptions{true, true, false, std::nullopt}));
  do {
    const std::string text = "[{" + members[0] + "," + members[1] + ",\"comment\":[1]," + members[2] + "}]";
    auto read = read_schema(text);
    ASSERT_TRUE(read) << text << ": " << read.error().display();
    ASSERT_EQ(read->num_fields(), 1u);
    EXPECT_EQ(read->get_field_entry(Field(0)), expected) << text;
  } while (std::next_permutation(members.begin(), members.end()));
}

TEST(SchemaTest, ReadingErrors) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string facet_options = R"({"stored":true})";
  // Entries with several faults show the order of the checks. Two options members without a type
  // give the duplicate error, so duplicates are caught before missing members are reported. An
  // entry without a name whose type is x reports the name, so missing members come before an
  // unknown type. Options with the member bogus and the type zzz report the type.
  const std::vector<Case> cases = {
      {R"([{"name":"a","type":"facet"}])", "missing field `options`"},
      {R"([{"name":"a","options":{"stored":true}}])", "missing field `type`"},
      {R"([{"type":"facet","options":{"stored":true}}])", "missing field `name`"},
      {R"([{"type":"x","options":{}}])", "missing field `name`"},
      {R"([{"name":"a","type":"facet","type":"facet","options":{"stored":true}}])", "duplicate field `type`"},
      {R"([{"name":"a","options":{"stored":true},"type":"facet","options":{"stored":true}}])",
       "duplicate field `options`"},
      {R"([{"name":"a","options":{"stored":true},"options":{"stored":true}}])", "duplicate field `options`"},
      {R"([{"name":"a","name":"b","type":"facet","options":{"stored":true}}])", "duplicate field `name`"},
      {R"([{"name":"a","type":"facet","options":{"stored":true},"type":"u64"}])", "duplicate field `type`"},
      {R"([{"name":"a","type":"string","options":{}}])",
       "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `date`, `facet`, `bytes`, "
       "`json_object`"},
      {R"([{"name":"a","options":{},"type":5}])", "invalid type: integer `5`, expected string or map"},
      {R"([{"name":"a","type":{"text":null,"u64":null},"options":{}}])",
       "invalid value: map, expected map with a single key"},
      // The type is read before the options wherever it stands.
      {R"([{"options":{"bogus":1},"name":"a","type":"zzz"}])",
       "unknown variant `zzz`, expected one of `text`, `u64`, `i64`, `f64`, `date`, `facet`, `bytes`, "
       "`json_object`"},
      {R"([{"options":{"stored":1},"name":"a","type":"facet"}])", "invalid type: integer `1`, expected a boolean"},
      {R"([{"name":7,"type":"facet","options":{"stored":true}}])", "invalid type: integer `7`, expected a string"},
      {R"([["a","facet",{"stored":true}]])", "invalid type: sequence, expected struct FieldEntry"},
      {R"([{"name":"a","type":"facet","options":{"stored":true}},3])",
       "invalid type: integer `3`, expected struct FieldEntry"},
      {R"({"fields":[]})", "invalid type: map, expected struct Schema"},
  };
  for (const Case& c : cases) {
    auto read = read_schema(c.input);
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error().message, c.message) << c.input;
  }
}

TEST(SchemaTest, TypeErrorsArePlacedAtTheEndOfTheEntry) {
  const std::string text = "[\n  {\"name\": \"a\", \"type\": \"facet\", \"options\": {\"stored\": 1}}\n]";
  auto read = read_schema(text);
  ASSERT_FALSE(read);
  // The faulty 1 stands at column 56, but the error points at the brace that closes the entry,
  // column 58. The options can only be interpreted once the type is known, and the type may come
  // after them.
  EXPECT_EQ(read.error().display(), "invalid type: integer `1`, expected a boolean at line 2 column 58");
}

TEST(SchemaTest, NamesAreNotCheckedWhenRead) {
  // The constructors stop the process on names like these, so code that takes fields from a read
  // schema must not count on valid names.
  auto read = read_schema(R"([{"name":"-x","type":"facet","options":{"stored":false}},)"
                          R"({"name":"","type":"facet","options":{"stored":false}}])");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->get_field("-x"), Field(0));
  EXPECT_EQ(read->get_field(""), Field(1));
}

TEST(SchemaTest, EmptySchema) {
  auto read = read_schema("[]");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->num_fields(), 0u);
  EXPECT_EQ(read->get_field("a"), std::nullopt);
  // An empty array is written without a line break, even in the pretty form.
  EXPECT_EQ(json::write_pretty(read->to_json()), "[]");
}

TEST(SchemaTest, NumericOptionsGainExplicitFieldNormsOnRewrite) {
  auto read = read_schema(R"([{"name":"n","type":"date","options":{"indexed":false,"stored":true}}])");
  ASSERT_TRUE(read);
  // The missing member is filled from indexed, here false, and then written out, so the text gains
  // a member although the schema means the same.
  EXPECT_EQ(json::write_compact(read->to_json()),
            R"([{"name":"n","type":"date","options":{"indexed":false,"fieldnorms":false,"stored":true}}])");
}

TEST(SchemaTest, SchemaErrorsNameTheField) {
  // The quote in the name shows a difference: the first message takes the name as it is, the
  // second escapes it as in a string literal.
  const FieldEntry entry = FieldEntry::new_text("ti\"tle", TextOptions{});
  EXPECT_EQ(fast_field_data_not_found(entry).display(), "Schema error: 'Field(ti\"tle) data was not found'");
  EXPECT_EQ(field_norm_not_found(entry).text(),
            "Field norm not found for field \"ti\\\"tle\". Was the field set to record norm during indexing?");
}

TEST(SchemaDeathTest, InvalidNamesStopTheConstructors) {
  // The expected text is a regular expression, so its parentheses are escaped. EXPECT_DEATH runs
  // the statement in a child process, which lets the test go on.
  EXPECT_DEATH(FieldEntry::new_text("-x", TextOptions{}), "assertion failed: is_valid_field_name\\(&field_name\\)");
  EXPECT_DEATH(FieldEntry::new_bytes("", BytesOptions{}), "assertion failed");
  // A dash is refused in front but allowed at the end, and a single space is enough for a name.
  EXPECT_TRUE(is_valid_field_name("a-"));
  EXPECT_TRUE(is_valid_field_name(" "));
}

}  // namespace
}  // namespace korvane
