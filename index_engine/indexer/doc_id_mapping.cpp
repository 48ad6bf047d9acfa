/*
 * Derives the permutation that sorts a segment by one fast field, then applies it to the document
 * store and the opstamps. The column becomes (old id, value) pairs, which are sorted by value; the
 * ids left in that order form the new-to-old list, and the inverse is computed from it. Later
 * steps walk that list, so their output follows new ids while their reads jump around in old ids.
 */
#include "index_engine/indexer/doc_id_mapping.h"

#include <algorithm>
#include <string>

#include "index_engine/common/fatal.h"

namespace korvane {

DocIdMapping DocIdMapping::from_new_to_old(std::vector<uint32_t> new_doc_id_to_old) {
  // Sized by the largest old id, not the count, so a list with gaps stays in range: {2, 0} gives 3
  // entries and the inverse {1, 0, 0}, where old id 1 is absent yet reads 0 like a real new id. An
  // empty list has no maximum to dereference.
  const size_t len = new_doc_id_to_old.empty()
                         ? 0
                         : size_t{*std::max_element(new_doc_id_to_old.begin(), new_doc_id_to_old.end())} + 1;
  std::vector<uint32_t> old_doc_id_to_new(len, 0);
  for (size_t new_doc = 0; new_doc < new_doc_id_to_old.size(); ++new_doc) {
    old_doc_id_to_new[new_doc_id_to_old[new_doc]] = static_cast<uint32_t>(new_doc);
  }
  return DocIdMapping(std::move(new_doc_id_to_old), std::move(old_doc_id_to_new));
}

uint32_t DocIdMapping::get_old_doc_id(uint32_t new_doc) const {
  check(new_doc < new_doc_id_to_old_.size(), "assertion failed: new doc id within the mapping");
  return new_doc_id_to_old_[new_doc];
}

uint32_t DocIdMapping::get_new_doc_id(uint32_t old_doc) const {
  check(old_doc < old_doc_id_to_new_.size(), "assertion failed: old doc id within the mapping");
  return old_doc_id_to_new_[old_doc];
}

size_t DocIdMapping::checked_old(uint32_t old_doc, size_t len) {
  check(old_doc < len, "assertion failed: the remapped list has an entry per old doc id");
  return old_doc;
}

std::vector<std::pair<uint32_t, uint64_t>> collect_doc_value_pairs(const SingleValueFastFieldWriter& column) {
  std::vector<std::pair<uint32_t, uint64_t>> pairs;
  pairs.reserve(column.val_count());
  uint32_t old_doc = 0;
  // The old id is simply the value's position, so the column's values must stand in arrival order.
  for (uint64_t value : column.vals()) pairs.emplace_back(old_doc++, value);
  return pairs;
}

Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by, const Schema& schema,
                                                   const FastFieldsWriter& fast_fields) {
  const std::string& field_name = sort_by.field;
  const std::optional<Field> field = schema.get_field(field_name);
  if (!field) {
    return std::unexpected(EngineError::invalid_argument("field to sort index by not found: " + field_name));
  }
  const SingleValueFastFieldWriter* column = fast_fields.get_field_writer(*field);
  if (column == nullptr) {
    return std::unexpected(
        EngineError::invalid_argument("sort index by field is required to be a fast field " + field_name));
  }
  std::vector<std::pair<uint32_t, uint64_t>> pairs = collect_doc_value_pairs(*column);
  if (sort_by.order == Order::Desc) {
    // Sorting with `>` instead of reversing an ascending sort keeps ties in arrival order: values
    // 5, 7, 5 give old ids 1, 0, 2, where a reversal would give 1, 2, 0.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  } else {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  std::vector<uint32_t> new_doc_id_to_old;
  new_doc_id_to_old.reserve(pairs.size());
  for (const auto& pair : pairs) new_doc_id_to_old.push_back(pair.first);
  return DocIdMapping::from_new_to_old(std::move(new_doc_id_to_old));
}

Result<void> write_docs_in_new_order(const StoreReader& temp_store, StoreWriter& store, const DocIdMapping& mapping) {
  for (uint32_t old_doc : mapping.iter_old_doc_ids()) {
    auto bytes = temp_store.get_document_bytes(old_doc);
    // Stops at the first failure; documents already appended stay in `store`.
    if (!bytes) return std::unexpected(bytes.error());
    if (auto stored = store.store_bytes(bytes->as_slice()); !stored) return std::unexpected(EngineError(stored.error()));
  }
  return {};
}

std::vector<uint64_t> remap_doc_opstamps(std::vector<uint64_t> opstamps, const DocIdMapping* mapping) {
  if (mapping == nullptr) return opstamps;
  return mapping->remap(std::span<const uint64_t>(opstamps));
}

}  // namespace korvane
