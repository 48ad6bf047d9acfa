// The fieldnorm ids of one field of one segment: either the field's slot of
// the segment's field-norm file (byte d is the id of document d), or, for
// scoring without stored norms, one id shared by every document. Cheap to
// copy; the array form shares its bytes. Immutable and shared by threads.
//
// A slot holds one byte per document of the segment. A document beyond a
// damaged, shorter slot reads as id 0 rather than outside the bytes;
// `num_docs` lets an opener compare the slot with the segment's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "index_engine/common/owned_bytes.h"
#include "index_engine/fieldnorm/fieldnorm_table.h"

namespace korvane {

class FieldNormReader {
 public:
  // Array form over the slot's bytes.
  explicit FieldNormReader(OwnedBytes ids) : ids_(std::move(ids)), num_docs_(static_cast<uint32_t>(ids_.len())) {}
  // The same, keeping its smallest id in `min_id_cache` (negative until
  // known), which every reader of this slot shares.
  FieldNormReader(OwnedBytes ids, std::shared_ptr<std::atomic<int>> min_id_cache)
      : ids_(std::move(ids)), num_docs_(static_cast<uint32_t>(ids_.len())), min_id_cache_(std::move(min_id_cache)) {}

  // Every one of `num_docs` documents has the id of `fieldnorm` (and the
  // table's norm for that id, not `fieldnorm` itself).
  static FieldNormReader constant(uint32_t num_docs, uint32_t fieldnorm);

  uint8_t fieldnorm_id(uint32_t doc) const {
    if (is_constant_) return constant_id_;
    return doc < ids_.len() ? ids_[doc] : 0;
  }
  uint32_t fieldnorm(uint32_t doc) const { return id_to_fieldnorm(fieldnorm_id(doc)); }

  uint32_t num_docs() const { return num_docs_; }

  // The smallest id of any document: the shortest length, which gives the
  // best score a given frequency can reach in this segment. Found by one
  // pass over the slot, done once per slot when the cache is shared.
  uint8_t min_fieldnorm_id() const;

 private:
  FieldNormReader(uint32_t num_docs, uint8_t id) : num_docs_(num_docs), constant_id_(id), is_constant_(true) {}

  OwnedBytes ids_;
  uint32_t num_docs_ = 0;
  std::shared_ptr<std::atomic<int>> min_id_cache_;
  uint8_t constant_id_ = 0;
  bool is_constant_ = false;
};

}  // namespace korvane
