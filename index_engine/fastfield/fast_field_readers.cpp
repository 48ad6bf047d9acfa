/*
 * Maps a field to its slots in the segment's fast file and wraps them in the matching reader. Slot
 * 0 holds the values of a single-valued column, or the offsets of a multi-valued or bytes column
 * whose content is in slot 1. Type checking against the schema is a step of its own for numeric
 * and facet columns: a caller runs `check_type` before asking for a reader, whereas `bytes` checks
 * the field's options itself.
 */
#include "index_engine/fastfield/fast_field_readers.h"

#include <string>

#include "common/debug_text.h"

namespace korvane {
namespace {

EngineError not_a_fast_field(const FieldEntry& entry) {
  return EngineError::schema_error("Field " + quelto::common::debug_quote(entry.name()) + " is not a fast field.");
}

}  // namespace

// Bytes fields fall under the default and give none even when declared fast, so `check_type`
// refuses them; they are reached through `bytes`.
std::optional<std::pair<FastValueType, Cardinality>> fast_type_of(const FieldType& type) {
  const auto numeric = [&](FastValueType value_type) -> std::optional<std::pair<FastValueType, Cardinality>> {
    // The pointer is dereferenced untested, so this lambda may be called for the numeric tags
    // alone.
    const std::optional<Cardinality> fast = type.numeric_options()->fast;
    if (!fast) return std::nullopt;
    return std::pair{value_type, *fast};
  };
  switch (type.tag()) {
    case FieldTypeTag::U64: return numeric(FastValueType::U64);
    case FieldTypeTag::I64: return numeric(FastValueType::I64);
    case FieldTypeTag::F64: return numeric(FastValueType::F64);
    case FieldTypeTag::Date: return numeric(FastValueType::Date);
    // Facets need no option to be fast, and a document may carry several, hence the fixed pair.
    case FieldTypeTag::Facet: return std::pair{FastValueType::U64, Cardinality::MultiValues};
    default: return std::nullopt;
  }
}

Result<FastFieldReaders> FastFieldReaders::open(Schema schema, const FileSlice& fast_file) {
  auto composite = CompositeFile::open(fast_file);
  if (!composite) return std::unexpected(EngineError(composite.error()));
  return FastFieldReaders(std::move(schema), std::move(*composite));
}

// The first mismatch ends the check: a single-valued I64 field asked for as multi-valued U64 is
// reported for its type, not its cardinality.
Result<void> FastFieldReaders::check_type(Field field, FastValueType expected_type,
                                          Cardinality expected_cardinality) const {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const auto actual = fast_type_of(entry.field_type());
  if (!actual) return std::unexpected(not_a_fast_field(entry));
  const std::string name = quelto::common::debug_quote(entry.name());
  if (actual->first != expected_type) {
    return std::unexpected(EngineError::schema_error(
        "Field " + name + " is of type " + std::string(fast_value_type_debug(actual->first)) + ", expected " +
        std::string(fast_value_type_debug(expected_type)) + "."));
  }
  if (actual->second != expected_cardinality) {
    return std::unexpected(EngineError::schema_error(
        "Field " + name + " is of cardinality " + std::string(cardinality_debug(actual->second)) + ", expected " +
        std::string(cardinality_debug(expected_cardinality)) + "."));
  }
  return {};
}

Result<CodecColumnReader> FastFieldReaders::typed_reader_with_idx(Field field, uint64_t idx) const {
  const std::optional<FileSlice> slot = fast_fields_.slot_slice(field.field_id(), idx);
  // The schema may declare a field fast while the file has no such slot; that is reported here,
  // apart from damage inside a slot, which `CodecColumnReader::open` reports.
  if (!slot) return std::unexpected(fast_field_data_not_found(schema_.get_field_entry(field)));
  return CodecColumnReader::open(*slot);
}

// Both slots begin with a codec id, so each opens as a column and may use a different codec.
// Neither the field's type nor its cardinality is looked at here.
Result<MultiValuedFastFieldReader> FastFieldReaders::multi_values(Field field) const {
  auto offsets = typed_reader_with_idx(field, 0);
  if (!offsets) return std::unexpected(offsets.error());
  auto values = typed_reader_with_idx(field, 1);
  if (!values) return std::unexpected(values.error());
  return MultiValuedFastFieldReader(std::move(*offsets), std::move(*values));
}

Result<BytesFastFieldReader> FastFieldReaders::bytes(Field field) const {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const BytesOptions* options = entry.field_type().bytes_options();
  // Null options mean the field is not a bytes field, which gets a different message from a bytes
  // field that is not fast.
  if (options == nullptr) {
    return std::unexpected(EngineError::schema_error("Fast field not available: '" + entry.name() + "'"));
  }
  if (!options->fast) return std::unexpected(not_a_fast_field(entry));
  auto offsets = typed_reader_with_idx(field, 0);
  if (!offsets) return std::unexpected(offsets.error());
  // Slot 1 was written raw, without a codec id. Opening it through `typed_reader_with_idx` would
  // take the first content byte for an id.
  const std::optional<FileSlice> data = fast_fields_.slot_slice(field.field_id(), 1);
  if (!data) return std::unexpected(fast_field_data_not_found(entry));
  return BytesFastFieldReader::open(std::move(*offsets), *data);
}

}  // namespace korvane
