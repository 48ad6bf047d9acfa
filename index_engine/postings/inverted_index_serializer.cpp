/*
 * Opens one slot per field in each of the three composite files, hands their writers to a field
 * serializer, and at the end closes the files in turn.
 */
#include "index_engine/postings/inverted_index_serializer.h"

namespace korvane {

InvertedIndexSerializer::InvertedIndexSerializer(CompositeFileWriter terms_write, CompositeFileWriter postings_write,
                                                 CompositeFileWriter positions_write, Schema schema)
    : terms_write_(std::move(terms_write)),
      postings_write_(std::move(postings_write)),
      positions_write_(std::move(positions_write)),
      schema_(std::move(schema)) {}

IoResult<FieldSerializer> InvertedIndexSerializer::new_field(Field field, uint64_t total_num_tokens,
                                                             std::optional<FieldNormReader> fieldnorm_reader) {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const IndexRecordOption mode = entry.index_record_option().value_or(IndexRecordOption::Basic);
  Writer& term_write = terms_write_.begin_slot(field.field_id());
  Writer& postings_write = postings_write_.begin_slot(field.field_id());
  // Opened even when the field records no positions; the field serializer then leaves this writer
  // unused.
  Writer& positions_write = positions_write_.begin_slot(field.field_id());
  return FieldSerializer::create(term_write, postings_write, positions_write, mode, total_num_tokens,
                                 std::move(fieldnorm_reader));
}

// Stops at the first failure, so the files after it are left without their `close`. Each field
// serializer must have been closed before, since closing it still writes to these files.
IoResult<void> InvertedIndexSerializer::close() && {
  if (auto r = std::move(terms_write_).close(); !r) return r;
  if (auto r = std::move(postings_write_).close(); !r) return r;
  return std::move(positions_write_).close();
}

}  // namespace korvane
