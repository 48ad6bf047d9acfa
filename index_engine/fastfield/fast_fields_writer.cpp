/*
 * Sorts the schema's fields into three lists of columns and from then on forwards documents,
 * serialisation and memory queries to those lists. A field's list is settled once, in
 * `from_schema`; later calls only walk the vectors, so creation order is also the order in which
 * each kind is written. Facet columns need a second step: after `add_document` has opened a
 * document, its term ids go into the column found by `get_multivalue_writer_mut`, before the next
 * document is added. `serialize` comes after the last document and leaves the recorded values
 * untouched.
 */
#include "index_engine/fastfield/fast_fields_writer.h"

#include "index_engine/fastfield/fast_value.h"

namespace korvane {

FastFieldsWriter FastFieldsWriter::from_schema(const Schema& schema) {
  FastFieldsWriter writer;
  for (size_t i = 0; i < schema.num_fields(); ++i) {
    // The loop index serves as both the field's id and its position in the schema's list.
    const Field field(static_cast<uint32_t>(i));
    const FieldType& type = schema.fields()[i].field_type();
    switch (type.tag()) {
      case FieldTypeTag::U64:
      case FieldTypeTag::I64:
      case FieldTypeTag::F64:
      case FieldTypeTag::Date: {
        // Empty for a field that is not declared fast. An empty optional equals neither
        // cardinality, so such a field falls through both tests and gets no column.
        const std::optional<Cardinality> fast = type.numeric_options()->fast;
        if (fast == Cardinality::SingleValue) {
          // The missing value is stored as a form, not as a plain number. An i64 zero has the form
          // 2^63; recording 0 in an i64 column would read back as −2^63, the smallest i64.
          const uint64_t missing = type.tag() == FieldTypeTag::U64 ? 0 : kSignedZeroForm;
          writer.single_value_writers_.emplace_back(field, missing);
        } else if (fast == Cardinality::MultiValues) {
          writer.multi_values_writers_.emplace_back(field, false);
        }
        break;
      }
      case FieldTypeTag::Facet: writer.multi_values_writers_.emplace_back(field, true); break;
      case FieldTypeTag::Bytes:
        if (type.bytes_options()->fast) writer.bytes_value_writers_.emplace_back(field);
        break;
      case FieldTypeTag::Str:
      case FieldTypeTag::JsonObject: break;
    }
  }
  return writer;
}

void FastFieldsWriter::add_document(const Document& document) {
  for (SingleValueFastFieldWriter& column : single_value_writers_) column.add_document(document);
  for (MultiValuedFastFieldWriter& column : multi_values_writers_) column.add_document(document);
  for (BytesFastFieldWriter& column : bytes_value_writers_) column.add_document(document);
}

IoResult<void> FastFieldsWriter::serialize(FastFieldSerializer& serializer, const TermOrdinalsByField& term_ords,
                                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const {
  for (const SingleValueFastFieldWriter& column : single_value_writers_) {
    if (auto written = column.serialize(serializer, new_doc_id_to_old); !written) return written;
  }
  for (const MultiValuedFastFieldWriter& column : multi_values_writers_) {
    // Only facet columns hold term ids; numeric values are written as they are.
    const auto ords = column.is_facet() ? term_ords.find(column.field()) : term_ords.end();
    // The column chooses between mapping to ordinals and writing values as recorded by whether
    // this pointer is null, not by its own facet flag.
    const TermIdToOrdinal* field_ords = ords == term_ords.end() ? nullptr : &ords->second;
    if (auto written = column.serialize(serializer, field_ords, new_doc_id_to_old); !written) return written;
  }
  for (const BytesFastFieldWriter& column : bytes_value_writers_) {
    if (auto written = column.serialize(serializer, new_doc_id_to_old); !written) return written;
  }
  return {};
}

// A linear scan over the columns. The pointer leads into the vector, which nothing in this class
// grows once `from_schema` has returned.
const SingleValueFastFieldWriter* FastFieldsWriter::get_field_writer(Field field) const {
  for (const SingleValueFastFieldWriter& column : single_value_writers_) {
    if (column.field() == field) return &column;
  }
  return nullptr;
}

MultiValuedFastFieldWriter* FastFieldsWriter::get_multivalue_writer_mut(Field field) {
  for (MultiValuedFastFieldWriter& column : multi_values_writers_) {
    if (column.field() == field) return &column;
  }
  return nullptr;
}

const BytesFastFieldWriter* FastFieldsWriter::get_bytes_writer(Field field) const {
  for (const BytesFastFieldWriter& column : bytes_value_writers_) {
    if (column.field() == field) return &column;
  }
  return nullptr;
}

uint64_t FastFieldsWriter::mem_usage() const {
  uint64_t total = 0;
  for (const auto& column : single_value_writers_) total += column.mem_usage();
  for (const auto& column : multi_values_writers_) total += column.mem_usage();
  for (const auto& column : bytes_value_writers_) total += column.mem_usage();
  return total;
}

}  // namespace korvane
