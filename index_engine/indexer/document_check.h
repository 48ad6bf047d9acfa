// What a segment writer accepts of a document: every field must belong to
// the schema, and every value of a non-text field must be of the field's
// kind (a text field takes any kind and indexes only its texts). A document
// is checked whole before any of it is indexed, so a refused document leaves
// nothing behind in the segment.
#pragma once

#include "index_engine/common/error.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/field_entry.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// "Expected a <kind> for field <name>", the kind written "Str", "U64",
// "I64", "F64", "Date", "Facet", "Bytes" or "Json" after the field's type.
EngineError wrong_value_kind_error(const FieldEntry& entry);

// The first value that does not fit, as a `SchemaError`.
Result<void> check_document_against_schema(const Document& document, const Schema& schema);

}  // namespace korvane
