// The schema of the query parser tests: one field of every type and
// indexing the parser tells apart.
#pragma once

#include "index_engine/schema/schema.h"

namespace korvane::testing {

struct ParserFields {
  static constexpr Field title{0};    // text, "default", positions
  static constexpr Field body{1};     // text, "default", frequencies only
  static constexpr Field count{2};    // u64, indexed
  static constexpr Field delta{3};    // i64, indexed
  static constexpr Field ratio{4};    // f64, indexed
  static constexpr Field when{5};     // date, indexed
  static constexpr Field cat{6};      // facet
  static constexpr Field blob{7};     // bytes, indexed
  static constexpr Field attrs{8};    // JSON object, "default", positions
  static constexpr Field note{9};     // text, stored only
  static constexpr Field hidden{10};  // u64, stored only
  static constexpr Field odd{11};     // text with an analyser nobody registered
  static constexpr Field tag{12};     // text, "default", document ids only
  static constexpr Field plain{13};   // JSON object, stored only
  static constexpr Field keys{14};    // JSON object, "default", frequencies only
  static Schema schema();
};

inline Schema ParserFields::schema() {
  SchemaBuilder builder;
  const auto text = [](IndexRecordOption record, const char* tokenizer) {
    return TextOptions{TextFieldIndexing{record, true, tokenizer}, false};
  };
  const NumericOptions indexed{true, true, false, std::nullopt};
  const NumericOptions stored_only{false, false, true, std::nullopt};
  builder.add_text_field("title", text(IndexRecordOption::Position, "default"));
  builder.add_text_field("body", text(IndexRecordOption::Freq, "default"));
  builder.add_field(FieldEntry("count", FieldType::u64(indexed)));
  builder.add_field(FieldEntry("delta", FieldType::i64(indexed)));
  builder.add_field(FieldEntry("ratio", FieldType::f64(indexed)));
  builder.add_field(FieldEntry("when", FieldType::date(indexed)));
  builder.add_field(FieldEntry("cat", FieldType::facet(FacetOptions{false})));
  builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{true, true, false, false})));
  builder.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions{
                                            false, text(IndexRecordOption::Position, "default").indexing})));
  builder.add_text_field("note", TextOptions{std::nullopt, true});
  builder.add_field(FieldEntry("hidden", FieldType::u64(stored_only)));
  builder.add_text_field("odd", text(IndexRecordOption::Position, "nope"));
  builder.add_text_field("tag", text(IndexRecordOption::Basic, "default"));
  builder.add_field(FieldEntry("plain", FieldType::json_object(JsonObjectOptions{true, std::nullopt})));
  builder.add_field(FieldEntry(
      "keys", FieldType::json_object(JsonObjectOptions{false, text(IndexRecordOption::Freq, "default").indexing})));
  return std::move(builder).build();
}

}  // namespace korvane::testing
