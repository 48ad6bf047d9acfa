// Collects the fieldnorm ids of a segment being built: one byte per document
// for every field that records norms (text fields whose indexing keeps them,
// indexed numeric, date and bytes fields with norms set). Documents arrive
// in increasing order; a document that skipped a field gets id 0. Owned by
// one indexing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"

namespace korvane {

class FieldNormsWriter {
 public:
  static FieldNormsWriter for_schema(const Schema& schema);

  // Records the norm of `doc` in `field`. A field without norms is ignored;
  // recording a document twice for one field is a broken caller and stops
  // the process.
  void record(uint32_t doc, Field field, uint32_t fieldnorm);
  // Pads (with id 0) or cuts every buffer to `max_doc` bytes.
  void fill_up_to_max_doc(uint32_t max_doc);
  // Reserved bytes of all buffers.
  size_t mem_usage() const;

  // Writes the segment's field-norm file: for each field with norms, in
  // field order, slot (field, 0) holds its buffer in one piece, then the
  // writer is flushed; finally the composite file is closed. With
  // `new_doc_id_to_old` (a sorted segment), byte j of a slot is the id of
  // the old document that the list holds at j. The first error is returned.
  IoResult<void> serialize(CompositeFileWriter writer,
                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const;

  // The ids recorded for `field`, or nullptr when it has no norms.
  const std::vector<uint8_t>* fieldnorm_ids(Field field) const;

 private:
  std::vector<std::optional<std::vector<uint8_t>>> buffers_;
};

}  // namespace korvane
