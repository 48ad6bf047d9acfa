#include "index_engine/indexer/document_check.h"

#include <string>

namespace korvane {
namespace {

bool value_fits(FieldTypeTag tag, ValueKind kind) {
  switch (tag) {
    case FieldTypeTag::Str:
      return true;
    case FieldTypeTag::U64:
      return kind == ValueKind::U64;
    case FieldTypeTag::I64:
      return kind == ValueKind::I64;
    case FieldTypeTag::F64:
      return kind == ValueKind::F64;
    case FieldTypeTag::Date:
      return kind == ValueKind::Date;
    case FieldTypeTag::Facet:
      return kind == ValueKind::Facet;
    case FieldTypeTag::Bytes:
      return kind == ValueKind::Bytes;
    case FieldTypeTag::JsonObject:
      return kind == ValueKind::JsonObject;
  }
  return false;
}

}  // namespace

EngineError wrong_value_kind_error(const FieldEntry& entry) {
  return EngineError::schema_error("Expected a " + std::string(type_debug_name(entry.value_type())) +
                                   " for field " + entry.name());
}

Result<void> check_document_against_schema(const Document& document, const Schema& schema) {
  for (const FieldValue& field_value : document.field_values()) {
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
