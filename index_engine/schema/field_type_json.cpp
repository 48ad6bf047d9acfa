/*
 * Converts option records and type names between JSON and their C++ values. Each record reader
 * starts from a default record, describes its keys as FieldSpec entries whose callbacks write into
 * that record, and hands them to read_record; an error is passed up and the partly filled record
 * dropped. For a whole type, the tag is read first and then selects the options reader, whose
 * result is wrapped in a FieldType. Writing selects the to_json overload by the record that the
 * field type holds.
 */
#include "index_engine/schema/field_type_json.h"

#include <array>
#include <string_view>

#include "common/json/record.h"

namespace korvane {
namespace {

namespace json = quelto::json;
using json::FieldSpec;
using Presence = FieldSpec::Presence;

// Option records report extra array values as "N elements in sequence".
json::RecordSpec options_record(std::string_view name) {
  // Shared by all option records so that they are read with the same settings and differ only in
  // name.
  return json::RecordSpec{name, json::ExtraValues::InSequence, true};
}

// The callback holds a reference to `out`, so the spec must not outlive that variable. The readers
// keep both as locals of one function. Null gets no special treatment here, unlike in
// optional_bool_field.
FieldSpec bool_field(std::string_view key, bool& out) {
  return {key, Presence::Required, [&out](const json::Value& v) -> json::Status {
            auto b = json::read_bool(v);
            if (!b) return std::unexpected(b.error());
            out = *b;
            return {};
          }};
}

// A boolean that may be absent or null.
FieldSpec optional_bool_field(std::string_view key, std::optional<bool>& out) {
  // Null leaves `out` empty, just as an absent key does, so the caller can tell "not given" from
  // false and choose the default itself.
  return {key, Presence::Optional, [&out](const json::Value& v) -> json::Status {
            if (v.is_null()) return {};
            auto b = json::read_bool(v);
            if (!b) return std::unexpected(b.error());
            out = *b;
            return {};
          }};
}

// Used for text and JSON-object options alike. Null leaves `out` empty, which means the field is
// not indexed.
FieldSpec indexing_field(std::optional<TextFieldIndexing>& out) {
  return {"indexing", Presence::OptionalInObject, [&out](const json::Value& v) -> json::Status {
            if (v.is_null()) return {};
            auto indexing = text_field_indexing_from_json(v);
            if (!indexing) return std::unexpected(indexing.error());
            // Assigned only after the nested record has been read in full, so a fault inside it
            // leaves `out` empty.
            out = std::move(*indexing);
            return {};
          }};
}

}  // namespace

nlohmann::ordered_json to_json(const TextFieldIndexing& indexing) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output. The same holds for the other writers.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["record"] = index_record_option_name(indexing.record);
  out["fieldnorms"] = indexing.fieldnorms;
  out["tokenizer"] = indexing.tokenizer;
  return out;
}

nlohmann::ordered_json to_json(const TextOptions& options) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // A field without indexing is written as an explicit null, which indexing_field reads back as
  // empty. The null is spelled as ordered_json to give both branches one type.
  out["indexing"] = options.indexing ? to_json(*options.indexing) : nlohmann::ordered_json(nullptr);
  out["stored"] = options.stored;
  return out;
}

nlohmann::ordered_json to_json(const NumericOptions& options) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["indexed"] = options.indexed;
  out["fieldnorms"] = options.fieldnorms;
  // Left out rather than written as null when there is no fast column; the reader takes the absent
  // key as none.
  if (options.fast) out["fast"] = cardinality_name(*options.fast);
  out["stored"] = options.stored;
  return out;
}

nlohmann::ordered_json to_json(const BytesOptions& options) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["indexed"] = options.indexed;
  out["fieldnorms"] = options.fieldnorms;
  out["fast"] = options.fast;
  out["stored"] = options.stored;
  return out;
}

nlohmann::ordered_json to_json(const FacetOptions& options) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["stored"] = options.stored;
  return out;
}

nlohmann::ordered_json to_json(const JsonObjectOptions& options) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // "stored" comes before "indexing" here, the reverse of the text options. The specs in
  // json_object_options_from_json follow the same order.
  out["stored"] = options.stored;
  out["indexing"] = options.indexing ? to_json(*options.indexing) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json options_to_json(const FieldType& field_type) {
  if (auto* o = field_type.text_options()) return to_json(*o);
  if (auto* o = field_type.numeric_options()) return to_json(*o);
  if (auto* o = field_type.facet_options()) return to_json(*o);
  if (auto* o = field_type.bytes_options()) return to_json(*o);
  // After four failed probes only the JSON-object record is left, so the pointer is not null. A
  // new alternative in the variant needs its own test above this line.
  return to_json(*field_type.json_object_options());
}

json::Result<TextFieldIndexing> text_field_indexing_from_json(const json::Value& value) {
  TextFieldIndexing out;
  // `out` must be declared before the specs, whose callbacks refer to it.
  std::array<FieldSpec, 3> fields = {
      FieldSpec{"record", Presence::Required,
                [&out](const json::Value& v) -> json::Status {
                  auto index = json::read_variant(v, kIndexRecordOptionNames);
                  if (!index) return std::unexpected(index.error());
                  // The cast relies on the names table following the enum values: "position" is
                  // found at index 2, which is Position.
                  out.record = static_cast<IndexRecordOption>(*index);
                  return {};
                }},
      bool_field("fieldnorms", out.fieldnorms),
      FieldSpec{"tokenizer", Presence::Required,
                [&out](const json::Value& v) -> json::Status {
                  auto name = json::read_string(v);
                  if (!name) return std::unexpected(name.error());
                  out.tokenizer = std::move(*name);
                  return {};
                }},
  };
  if (auto s = json::read_record(value, options_record("TextFieldIndexing"), fields); !s)
    return std::unexpected(s.error());
  return out;
}

json::Result<TextOptions> text_options_from_json(const json::Value& value) {
  TextOptions out;
  std::array<FieldSpec, 2> fields = {indexing_field(out.indexing), bool_field("stored", out.stored)};
  if (auto s = json::read_record(value, options_record("TextOptions"), fields); !s)
    return std::unexpected(s.error());
  return out;
}

json::Result<NumericOptions> numeric_options_from_json(const json::Value& value) {
  NumericOptions out;
  // Kept apart from `out` because a plain bool could not show whether the key was given.
  std::optional<bool> fieldnorms;
  std::array<FieldSpec, 4> fields = {
      bool_field("indexed", out.indexed),
      optional_bool_field("fieldnorms", fieldnorms),
      FieldSpec{"fast", Presence::Optional,
                [&out](const json::Value& v) -> json::Status {
                  // Null means no fast column, like an absent key.
                  if (v.is_null()) return {};
                  auto index = json::read_variant(v, kCardinalityNames);
                  if (!index) return std::unexpected(index.error());
                  out.fast = static_cast<Cardinality>(*index);
                  return {};
                }},
      bool_field("stored", out.stored),
  };
  if (auto s = json::read_record(value, options_record("NumericOptionsDeser"), fields); !s)
    return std::unexpected(s.error());
  // Must wait until the whole record is read, since "fieldnorms" may come before "indexed". With
  // indexed true and no "fieldnorms" the result is true; an explicit false stays false.
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return out;
}

// Differs from the numeric reader in "fast", which is a required boolean here and not an optional
// cardinality.
json::Result<BytesOptions> bytes_options_from_json(const json::Value& value) {
  BytesOptions out;
  std::optional<bool> fieldnorms;
  std::array<FieldSpec, 4> fields = {
      bool_field("indexed", out.indexed),
      optional_bool_field("fieldnorms", fieldnorms),
      bool_field("fast", out.fast),
      bool_field("stored", out.stored),
  };
  if (auto s = json::read_record(value, options_record("BytesOptionsDeser"), fields); !s)
    return std::unexpected(s.error());
  // Same default as for numeric options: indexed false without "fieldnorms" gives false.
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return out;
}

json::Result<FacetOptions> facet_options_from_json(const json::Value& value) {
  FacetOptions out;
  std::array<FieldSpec, 1> fields = {bool_field("stored", out.stored)};
  if (auto s = json::read_record(value, options_record("FacetOptions"), fields); !s)
    return std::unexpected(s.error());
  return out;
}

json::Result<JsonObjectOptions> json_object_options_from_json(const json::Value& value) {
  JsonObjectOptions out;
  std::array<FieldSpec, 2> fields = {bool_field("stored", out.stored), indexing_field(out.indexing)};
  if (auto s = json::read_record(value, options_record("JsonObjectOptions"), fields); !s)
    return std::unexpected(s.error());
  return out;
}

// The index in kFieldTypeNames is the tag itself: "f64" is at 3, which is F64. Reordering either
// one would change the types that are read.
json::Result<FieldTypeTag> field_type_tag_from_json(const json::Value& value) {
  auto index = json::read_variant(value, kFieldTypeNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<FieldTypeTag>(*index);
}

json::Result<FieldType> field_type_from_json(FieldTypeTag tag, const json::Value& options) {
  // Generic because each reader returns a different record type. It passes an error on, or moves
  // the record into the given factory.
  auto wrap = [](auto result, auto make) -> json::Result<FieldType> {
    if (!result) return std::unexpected(result.error());
    return make(std::move(*result));
  };
  switch (tag) {
    case FieldTypeTag::Str: return wrap(text_options_from_json(options), FieldType::text);
    // The four numeric types share one reader; only the factory differs, and it sets the tag.
    case FieldTypeTag::U64: return wrap(numeric_options_from_json(options), FieldType::u64);
    case FieldTypeTag::I64: return wrap(numeric_options_from_json(options), FieldType::i64);
    case FieldTypeTag::F64: return wrap(numeric_options_from_json(options), FieldType::f64);
    case FieldTypeTag::Date: return wrap(numeric_options_from_json(options), FieldType::date);
    case FieldTypeTag::Facet: return wrap(facet_options_from_json(options), FieldType::facet);
    case FieldTypeTag::Bytes: return wrap(bytes_options_from_json(options), FieldType::bytes);
    case FieldTypeTag::JsonObject: return wrap(json_object_options_from_json(options), FieldType::json_object);
  }
  // Reached only for a tag outside the enum; the cases above cover all eight.
  return std::unexpected(json::error_at(options, "unknown field type"));
}

}  // namespace korvane
