/*
 * Gathers the documents' bytes in one buffer with a start offset per document, then writes an
 * offsets column followed by the raw bytes. Both slots follow the same `DocOrder`, which is what
 * keeps offsets and bytes in step when the documents are reordered.
 */
#include "index_engine/fastfield/bytes_writer.h"

#include "index_engine/common/fatal.h"
#include "index_engine/fastfield/doc_order.h"

namespace korvane {

void BytesFastFieldWriter::add_document(const Document& document) {
  // Recorded before the search for a value, so a document without one shares its start with the
  // next and reads as empty.
  doc_index_.push_back(vals_.size());
  for (const FieldValue& field_value : document.field_values()) {
    if (field_value.field != field_) continue;
    if (const std::vector<uint8_t>* bytes = field_value.value.as_bytes()) {
      vals_.insert(vals_.end(), bytes->begin(), bytes->end());
      return;
    }
  }
}

std::span<const uint8_t> BytesFastFieldWriter::bytes_of(uint32_t doc) const {
  check(doc < doc_index_.size(), "assertion failed: doc within the column");
  const uint64_t start = doc_index_[doc];
  // The last document has no following start, so the buffer's end closes it.
  const uint64_t end = doc + 1 < doc_index_.size() ? doc_index_[doc + 1] : vals_.size();
  return std::span<const uint8_t>(vals_).subspan(start, end - start);
}

IoResult<void> BytesFastFieldWriter::serialize(FastFieldSerializer& serializer,
                                               std::optional<std::span<const uint32_t>> new_doc_id_to_old) const {
  // Lengths 3, 0, 2 written in old order 2, 0, 1 give the offsets 0, 2, 5, 5.
  const DocOrder order(doc_index_.size(), new_doc_id_to_old);
  const auto length_of = [&](uint32_t old_doc) { return bytes_of(old_doc).size(); };
  if (auto offsets = write_offsets_column(serializer, field_, vals_.size(), order, length_of); !offsets) {
    return offsets;
  }

  Writer& data = serializer.begin_raw_slot(field_, 1);
  // In arrival order the buffer already is the slot's content.
  if (!new_doc_id_to_old) {
    if (auto written = data.write_all(vals_); !written) return written;
  } else {
    for (uint64_t j = 0; j < order.size(); ++j) {
      if (auto written = data.write_all(bytes_of(order.old_doc(j))); !written) return written;
    }
  }
  return serializer.flush();
}

}  // namespace korvane
