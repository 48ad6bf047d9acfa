/*
 * Checks that a document's values are matched against the schema before indexing, by kind and by
 * field number. One schema with a field per type serves both tests: the first tries every pairing
 * of field and value kind, the second looks at which problem is reported when a document holds
 * several values. Failures are compared by their full text, so a change of wording breaks these
 * tests.
 */
#include "index_engine/indexer/document_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// The order matters: the first test uses a field's number as an index into its lists of values and
// kind names, so a new type has to go at the same position in all three.
Schema one_field_of_each_type() {
  SchemaBuilder builder;
  builder.add_text_field("text", TextOptions{std::nullopt, true});
  builder.add_field(FieldEntry("u", FieldType::u64(NumericOptions{})));
  builder.add_field(FieldEntry("i", FieldType::i64(NumericOptions{})));
  builder.add_field(FieldEntry("f", FieldType::f64(NumericOptions{})));
  builder.add_field(FieldEntry("d", FieldType::date(NumericOptions{})));
  builder.add_field(FieldEntry("h", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry("b", FieldType::bytes(BytesOptions{})));
  builder.add_field(FieldEntry("j", FieldType::json_object(JsonObjectOptions{})));
  return std::move(builder).build();
}

TEST(DocumentCheckTest, EveryNonTextFieldTakesOnlyItsOwnKind) {
  const Schema schema = one_field_of_each_type();
  const std::vector<Value> one_of_each_kind = {
      Value::str("s"),          Value::u64(1),
      Value::i64(-1),           Value::f64(0.5),
      Value::date(DateTime()),  Value::facet(Facet::root()),
      Value::from_bytes(std::vector<uint8_t>{1}), Value::json_object(JsonObject::object()),
  };
  const std::vector<std::string> kind_names = {"Str", "U64", "I64", "F64", "Date", "Facet", "Bytes", "Json"};
  // Eight fields by eight kinds make 64 documents of one value each. Text accepts all 8 and the
  // other seven fields one each, so 15 pass and 49 are refused.
  for (uint32_t field = 0; field < schema.num_fields(); ++field) {
    for (size_t kind = 0; kind < one_of_each_kind.size(); ++kind) {
      SCOPED_TRACE(schema.fields()[field].name() + " holding " + one_of_each_kind[kind].debug());
      Document document;
      document.add(Field(field), one_of_each_kind[kind]);
      const Result<void> checked = check_document_against_schema(document, schema);
      // Field numbers follow the order of the kinds, and text takes anything.
      if (field == 0 || field == kind) {
        EXPECT_TRUE(checked.has_value());
      } else {
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), ErrorKind::SchemaError);
        EXPECT_EQ(checked.error().text(),
                  "Expected a " + kind_names[field] + " for field " + schema.fields()[field].name());
      }
    }
  }
}

TEST(DocumentCheckTest, TheFirstBadValueIsReportedAndAFieldOutsideTheSchemaIsRefused) {
  const Schema schema = one_field_of_each_type();
  Document document;
  document.add(Field(1), Value::u64(1));
  // An unsigned 2 would fit a signed field, yet it is refused: kinds are compared and numbers are
  // not converted.
  document.add(Field(2), Value::u64(2));
  // This value is wrong as well, so the expected message about field i shows that checking stops
  // at the earlier one.
  document.add(Field(3), Value::str("x"));
  auto checked = check_document_against_schema(document, schema);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().text(), "Expected a I64 for field i");

  Document outside;
  outside.add(Field(0), Value::str("fine"));
  // The schema's fields are numbered 0 to 7, so 8 is the first number outside it. The valid value
  // before it shows that the check goes past the first entry.
  outside.add(Field(8), Value::u64(1));
  checked = check_document_against_schema(outside, schema);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind(), ErrorKind::SchemaError);
  EXPECT_EQ(checked.error().text(), "Field(8) is not in the schema");
}

}  // namespace
}  // namespace korvane
