/*
 * Checks how a schema and a tokenizer manager become a list with one analyzer for each field,
 * placed by the field's position in the schema. The analyzers are told apart by what they do: a
 * short two-word text is run through them and the tokens are compared.
 */
#include "index_engine/indexer/per_field_analyzers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/tests/tokenizer/token_test_util.h"

namespace korvane {
namespace {

TEST(PerFieldAnalyzersTest, OneAnalyzerPerFieldOnlyIndexedTextAndJsonFieldsTokenize) {
  const TextFieldIndexing raw{IndexRecordOption::Basic, false, "raw"};
  SchemaBuilder builder;
  builder.add_text_field("default_text", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false});
  builder.add_field(FieldEntry("number", FieldType::u64(NumericOptions{true, true, true, Cardinality::SingleValue})));
  builder.add_text_field("unregistered", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, true, "nope"}, true});
  builder.add_field(FieldEntry("json_raw", FieldType::json_object(JsonObjectOptions{false, raw})));
  builder.add_field(FieldEntry("json_plain", FieldType::json_object(JsonObjectOptions{true, std::nullopt})));
  builder.add_text_field("stored_only", TextOptions{std::nullopt, true});
  builder.add_field(FieldEntry::new_bytes("raw_bytes", BytesOptions{true, false, false, false}));
  const Schema schema = std::move(builder).build();

  const std::vector<TextAnalyzer> analyzers = per_field_analyzers(schema, TokenizerManager());
  // One row per field, in the order the fields were added. The default analyzer splits and
  // lowercases, raw keeps the text whole, and an empty row is a field that yields no tokens. The
  // name "nope" is not registered, yet its field keeps a slot instead of causing an error, so
  // later positions do not shift.
  const std::vector<std::vector<std::string>> expected = {
      {"hello", "world"}, {}, {}, {"Hello World"}, {}, {}, {},
  };
  ASSERT_EQ(analyzers.size(), schema.num_fields());
  for (size_t field = 0; field < analyzers.size(); ++field) {
    SCOPED_TRACE(schema.fields()[field].name());
    EXPECT_EQ(testing::analyse(analyzers[field], "Hello World"), expected[field]);
  }
}

TEST(PerFieldAnalyzersTest, AnalyzersAreCopiesThatLaterRegistrationsDoNotReach) {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "custom"}, false});
  const Schema schema = std::move(builder).build();
  const TokenizerManager tokenizers;
  tokenizers.register_tokenizer("custom", *tokenizers.get("raw"));
  const std::vector<TextAnalyzer> analyzers = per_field_analyzers(schema, tokenizers);
  // The name is bound to another analyzer after the list was built. A lookup at analysis time
  // would now split the text in two; one whole token shows the list still holds raw.
  tokenizers.register_tokenizer("custom", *tokenizers.get("default"));
  EXPECT_EQ(testing::analyse(analyzers[0], "Two Words"), std::vector<std::string>{"Two Words"});
}

}  // namespace
}  // namespace korvane
