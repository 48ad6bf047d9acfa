/*
 * Gathers one field's values in a flat vector beside a list of where each document starts, then
 * writes both as slots. Whatever is appended between two `add_document` calls belongs to the
 * earlier document. `serialize` writes the offsets first and the values second, both following the
 * same `DocOrder`, so that an offset pair still frames the right values after reordering.
 */
#include "index_engine/fastfield/multi_value_writer.h"

#include <algorithm>
#include <string>

#include "index_engine/common/fatal.h"
#include "index_engine/fastfield/fast_value.h"
#include "index_engine/fastfield/doc_order.h"

namespace korvane {

void MultiValuedFastFieldWriter::add_document(const Document& document) {
  // Recorded before the facet return, so a document without values gets an entry too. Documents
  // with 2, 0 and 3 values leave the starts 0, 2, 2 and five values.
  doc_index_.push_back(vals_.size());
  if (is_facet_) return;
  for (const FieldValue& field_value : document.field_values()) {
    if (field_value.field != field_) continue;
    const std::optional<uint64_t> form = value_to_u64(field_value.value);
    if (!form) fatal("Expected a u64/i64/f64 field, got " + field_value.value.debug());
    vals_.push_back(*form);
  }
}

std::span<const uint64_t> MultiValuedFastFieldWriter::values_of(uint32_t doc) const {
  check(doc < doc_index_.size(), "assertion failed: doc within the column");
  const uint64_t start = doc_index_[doc];
  // The last document has no successor, so its values run to the end of the vector. With starts 0,
  // 2, 2 and five values, document 1 spans 2..2 and document 2 spans 2..5.
  const uint64_t end = doc + 1 < doc_index_.size() ? doc_index_[doc + 1] : vals_.size();
  return std::span<const uint64_t>(vals_).subspan(start, end - start);
}

IoResult<void> MultiValuedFastFieldWriter::serialize(FastFieldSerializer& serializer, const TermIdToOrdinal* term_ords,
                                                     std::optional<std::span<const uint32_t>> new_doc_id_to_old) const {
  const DocOrder order(doc_index_.size(), new_doc_id_to_old);
  const uint64_t total = vals_.size();

  const auto length_of = [&](uint32_t old_doc) { return values_of(old_doc).size(); };
  if (auto offsets = write_offsets_column(serializer, field_, total, order, length_of); !offsets) return offsets;

  if (term_ords != nullptr) {
    // The bounds are fixed before the first value is added, so no ordinal may exceed the map's
    // size.
    auto column = serializer.begin_bitpacked_slot(field_, 0, term_ords->size(), 1);
    if (!column) return std::unexpected(column.error());
    std::vector<uint64_t> ordinals;
    for (uint64_t j = 0; j < order.size(); ++j) {
      ordinals.clear();
      for (uint64_t term_id : values_of(order.old_doc(j))) {
        const auto found = term_ords->find(term_id);
        check(found != term_ords->end(), "Missing term ordinal");
        ordinals.push_back(found->second);
      }
      // Term ids come in recorded order, which need not be ordinal order. Sorting stays within one
      // document, so the counts behind the offsets still hold.
      std::sort(ordinals.begin(), ordinals.end());
      for (uint64_t ordinal : ordinals) {
        if (auto added = column->add(ordinal); !added) return added;
      }
    }
    if (auto closed = column->close(); !closed) return closed;
    return serializer.flush();
  }

  const auto [min_it, max_it] = std::minmax_element(vals_.begin(), vals_.end());
  // On an empty vector both iterators are the end and must not be dereferenced; the column then
  // gets the bounds 0 and 0.
  const uint64_t min_value = vals_.empty() ? 0 : *min_it;
  const uint64_t max_value = vals_.empty() ? 0 : *max_it;
  auto column = serializer.begin_bitpacked_slot(field_, min_value, max_value, 1);
  if (!column) return std::unexpected(column.error());
  for (uint64_t j = 0; j < order.size(); ++j) {
    for (uint64_t value : values_of(order.old_doc(j))) {
      if (auto added = column->add(value); !added) return added;
    }
  }
  if (auto closed = column->close(); !closed) return closed;
  return serializer.flush();
}

}  // namespace korvane
