// The order in which a segment's per-document lists are written — arrival
// order, or the new order of a sorted segment given as its new-to-old list —
// and the offsets column that such a list's documents share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/common/fatal.h"
#include "index_engine/fastfield/fast_field_serializer.h"

namespace korvane {

class DocOrder {
 public:
  // `new_doc_id_to_old`, when given, must name `num_docs` documents.
  DocOrder(uint64_t num_docs, std::optional<std::span<const uint32_t>> new_doc_id_to_old)
      : num_docs_(num_docs), new_doc_id_to_old_(new_doc_id_to_old) {
    check(!new_doc_id_to_old || new_doc_id_to_old->size() == num_docs,
          "assertion failed: the doc id mapping covers every document");
  }

  uint64_t size() const { return num_docs_; }
  // The old document written at position j.
  uint32_t old_doc(uint64_t j) const {
    return new_doc_id_to_old_ ? (*new_doc_id_to_old_)[j] : static_cast<uint32_t>(j);
  }

 private:
  uint64_t num_docs_;
  std::optional<std::span<const uint32_t>> new_doc_id_to_old_;
};

// Slot (field, 0) of a multi-valued or bytes column: a Bitpacked column of
// each document's start in output order, then `total`; `length_of(old_doc)`
// is the number of values (or bytes) of an old document.
template <class LengthOf>
IoResult<void> write_offsets_column(FastFieldSerializer& serializer, Field field, uint64_t total,
                                    const DocOrder& order, const LengthOf& length_of) {
  auto offsets = serializer.begin_bitpacked_slot(field, 0, total, 0);
  if (!offsets) return std::unexpected(offsets.error());
  uint64_t offset = 0;
  for (uint64_t j = 0; j < order.size(); ++j) {
    if (auto added = offsets->add(offset); !added) return added;
    offset += length_of(order.old_doc(j));
  }
  if (auto added = offsets->add(offset); !added) return added;
  return offsets->close();
}

}  // namespace korvane
