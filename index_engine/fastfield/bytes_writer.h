// `BytesFastFieldWriter`: the column of a `bytes` field declared fast, one
// byte string per document (the document's first bytes value; none gives an
// empty one). Written as slot (field, 0), the Bitpacked byte offsets of the
// documents plus the total, and slot (field, 1), the documents' bytes one
// after another without a codec id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/field.h"

namespace korvane {

class BytesFastFieldWriter {
 public:
  explicit BytesFastFieldWriter(Field field) : field_(field) {}

  // Starts the next document and appends the bytes of its first bytes value
  // of the field; values of other kinds are passed over.
  void add_document(const Document& document);

  // With `new_doc_id_to_old`, documents come in the new order and offsets
  // count in that order.
  IoResult<void> serialize(FastFieldSerializer& serializer,
                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const;

  Field field() const { return field_; }
  uint64_t num_docs() const { return doc_index_.size(); }
  // The bytes of old document `doc`.
  std::span<const uint8_t> bytes_of(uint32_t doc) const;
  uint64_t mem_usage() const { return vals_.capacity() + doc_index_.capacity() * 8; }

 private:
  Field field_;
  std::vector<uint8_t> vals_;
  std::vector<uint64_t> doc_index_;
};

}  // namespace korvane
