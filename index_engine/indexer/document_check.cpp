/*
 * Checks a document against the schema before indexing, stopping at the first value that fails.
 * Each value's field id is tested first, then its kind against the field's type, and a mismatch is
 * worded from the schema entry.
 */
#include "index_engine/indexer/document_check.h"

#include <array>
#include <string>

namespace korvane {
namespace {

// The one value kind each field type takes, indexed by the type's tag; a
// text field takes any kind.
constexpr std::array<ValueKind, 8> kValueKindOfType = {ValueKind::Str,   ValueKind::U64,   ValueKind::I64,
                                                       ValueKind::F64,   ValueKind::Date,  ValueKind::Facet,
                                                       ValueKind::Bytes, ValueKind::JsonObject};

// The text test comes first, so text fields never consult the table. Other tags index it directly,
// so its order must follow the tags' numeric values.
bool value_fits(FieldTypeTag tag, ValueKind kind) {
  return tag == FieldTypeTag::Str || kValueKindOfType[static_cast<size_t>(tag)] == kind;
}

}  // namespace

EngineError wrong_value_kind_error(const FieldEntry& entry) {
  return EngineError::schema_error("Expected a " + std::string(type_debug_name(entry.value_type())) +
                                   " for field " + entry.name());
}

Result<void> check_document_against_schema(const Document& document, const Schema& schema) {
  for (const FieldValue& field_value : document.field_values()) {
    // Must precede the entry lookup, which takes this id; with 3 fields, id 3 is already refused.
    if (field_value.field.field_id() >= schema.num_fields()) {
      return std::unexpected(EngineError::schema_error(
          "Field(" + std::to_string(field_value.field.field_id()) + ") is not in the schema"));
    }
    const FieldEntry& entry = schema.get_field_entry(field_value.field);
    if (!value_fits(entry.field_type().tag(), field_value.value.kind())) {
      return std::unexpected(wrong_value_kind_error(entry));
    }
  }
  return {};
}

}  // namespace korvane
