// `SingleValueFastFieldWriter`: the column of one numeric field that holds
// one value per document, collected while a segment is built. Values stay
// packed 128 at a time (`BlockedBitpacker`), so the column costs a few bits
// per document until it is written; any document's value is one block
// lookup away, which the sort of a sorted segment relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/bitpacker/blocked_bitpacker.h"
#include "index_engine/common/error.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/field.h"

namespace korvane {

class SingleValueFastFieldWriter {
 public:
  // `val_if_missing` is what a document without a value records.
  SingleValueFastFieldWriter(Field field, uint64_t val_if_missing) : field_(field), val_if_missing_(val_if_missing) {}

  // Records the form of the document's first value of the field, or the
  // missing value. A non-numeric first value is a broken caller (the segment
  // writer's type check refuses such documents) and stops the process.
  void add_document(const Document& document);
  void add_val(uint64_t value);

  // Slot (field, 0) through the codec choice, in document order or, with
  // `new_doc_id_to_old`, in the new order: position j holds the value of the
  // old document the list holds at j.
  IoResult<void> serialize(FastFieldSerializer& serializer,
                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const;

  // The value recorded for document `doc` (below `val_count()`), or for the
  // old document that `new_doc_id_to_old` holds at `doc`.
  uint64_t remapped_fast_value_at(std::optional<std::span<const uint32_t>> new_doc_id_to_old, uint32_t doc) const;

  // (min, max, count); (0, 0) while no value was added.
  ColumnStats stats() const;
  Field field() const { return field_; }
  uint64_t val_count() const { return val_count_; }
  uint64_t val_if_missing() const { return val_if_missing_; }
  const BlockedBitpacker& vals() const { return vals_; }
  uint64_t mem_usage() const { return vals_.memory_estimate(); }

 private:
  BlockedBitpacker vals_;
  uint64_t val_count_ = 0;
  Field field_;
  uint64_t val_if_missing_;
  uint64_t val_min_ = ~uint64_t{0};
  uint64_t val_max_ = 0;
};

}  // namespace korvane
