// The JSON form of field types and their option records, as stored in the
// schema of the index meta file. Writing gives the keys in fixed order;
// reading is lenient (keys in any order, unknown keys skipped, a known key
// twice refused, stated defaults for optional keys, each record also as an
// array of its values) and fails with the JSON reader's fixed texts.
//
//   text         {"indexing": {"record", "fieldnorms", "tokenizer"} | null, "stored"}
//   u64..date    {"indexed", "fieldnorms", "fast"?: "single"|"multi", "stored"}
//   bytes        {"indexed", "fieldnorms", "fast", "stored"}
//   facet        {"stored"}
//   json_object  {"stored", "indexing"}
#pragma once

#include <nlohmann/json.hpp>

#include "common/json/error.h"
#include "common/json/value.h"
#include "index_engine/schema/field_type.h"

namespace korvane {

nlohmann::ordered_json to_json(const TextFieldIndexing& indexing);
nlohmann::ordered_json to_json(const TextOptions& options);
nlohmann::ordered_json to_json(const NumericOptions& options);
nlohmann::ordered_json to_json(const BytesOptions& options);
nlohmann::ordered_json to_json(const FacetOptions& options);
nlohmann::ordered_json to_json(const JsonObjectOptions& options);
// The options object of the field type.
nlohmann::ordered_json options_to_json(const FieldType& field_type);

quelto::json::Result<TextFieldIndexing> text_field_indexing_from_json(const quelto::json::Value& value);
quelto::json::Result<TextOptions> text_options_from_json(const quelto::json::Value& value);
// Without "fieldnorms" (or with null) the options have norms exactly where
// the field is indexed.
quelto::json::Result<NumericOptions> numeric_options_from_json(const quelto::json::Value& value);
quelto::json::Result<BytesOptions> bytes_options_from_json(const quelto::json::Value& value);
quelto::json::Result<FacetOptions> facet_options_from_json(const quelto::json::Value& value);
quelto::json::Result<JsonObjectOptions> json_object_options_from_json(const quelto::json::Value& value);

// The type given by name ("text", ...), or as a one-key object with that name.
quelto::json::Result<FieldTypeTag> field_type_tag_from_json(const quelto::json::Value& value);
// The options record of the type `tag`.
quelto::json::Result<FieldType> field_type_from_json(FieldTypeTag tag, const quelto::json::Value& options);

}  // namespace korvane
