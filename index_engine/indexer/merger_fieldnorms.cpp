/*
 * Gathers the norm bytes of one field at a time from all segments, in new document order, and
 * writes them as one slot. The byte buffer and the reader list are refilled for each field, and
 * the file is closed after the last.
 */
#include "index_engine/indexer/merger_fieldnorms.h"

#include <cstdint>
#include <utility>

namespace korvane {

std::vector<Field> fields_with_fieldnorms(const Schema& schema) {
  std::vector<Field> fields;
  for (uint32_t i = 0; i < schema.num_fields(); ++i) {
    if (schema.fields()[i].has_fieldnorms()) fields.emplace_back(i);
  }
  return fields;
}

Result<void> merge_fieldnorms(std::span<const SegmentReader> readers, const Schema& schema,
                              CompositeFileWriter fieldnorms, const MergeDocIdMapping& mapping) {
  std::vector<uint8_t> ids;
  ids.reserve(mapping.new_to_old.size());
  std::vector<FieldNormReader> field_readers;
  for (const Field field : fields_with_fieldnorms(schema)) {
    ids.clear();
    field_readers.clear();
    // Readers are opened for all segments, in order, because the mapping picks them by ordinal.
    for (const SegmentReader& reader : readers) {
      auto norms = reader.get_fieldnorms_reader(field);
      if (!norms) return std::unexpected(std::move(norms.error()));
      field_readers.push_back(std::move(*norms));
    }
    for (const OldDocAddress& old : mapping.new_to_old) {
      ids.push_back(field_readers[old.segment_ord].fieldnorm_id(old.doc));
    }
    // The slot holds exactly one byte per new document, so a document's number is also its offset.
    if (auto written = fieldnorms.begin_slot(field.field_id(), 0).write_all(ids); !written) {
      return std::unexpected(EngineError(std::move(written.error())));
    }
    if (auto flushed = fieldnorms.flush(); !flushed) return std::unexpected(EngineError(std::move(flushed.error())));
  }
  // Closing consumes the writer and can fail itself, so its result is checked too.
  if (auto closed = std::move(fieldnorms).close(); !closed) {
    return std::unexpected(EngineError(std::move(closed.error())));
  }
  return {};
}

}  // namespace korvane
