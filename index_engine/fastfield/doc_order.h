// The order in which a segment's per-document lists are written: arrival
// order, or the new order of a sorted segment given as its new-to-old list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/common/fatal.h"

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

}  // namespace korvane
