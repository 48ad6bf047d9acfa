// `DocIdMapping`: the order of a new segment's documents when the index is
// sorted by a fast field. Documents arrive in one order (old ids) and are
// written in the order of the sort field's values (new ids); every
// per-document list of the segment is written through this permutation.
// Built once at the start of a segment's finalisation, read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index_settings.h"
#include "index_engine/fastfield/fast_fields_writer.h"
#include "index_engine/fastfield/single_value_writer.h"
#include "index_engine/schema/schema.h"
#include "index_engine/store/store_reader.h"
#include "index_engine/store/store_writer.h"

namespace korvane {

class DocIdMapping {
 public:
  // Computes the inverse: `old_doc_id_to_new` has (largest old id + 1)
  // entries, 0 for old ids the list lacks.
  static DocIdMapping from_new_to_old(std::vector<uint32_t> new_doc_id_to_old);

  // `new_doc` / `old_doc` must be within the lists (a broken caller otherwise).
  uint32_t get_old_doc_id(uint32_t new_doc) const;
  uint32_t get_new_doc_id(uint32_t old_doc) const;
  // For new ids 0, 1, 2, ... the old id.
  std::span<const uint32_t> iter_old_doc_ids() const { return new_doc_id_to_old_; }
  std::span<const uint32_t> new_doc_id_to_old() const { return new_doc_id_to_old_; }
  std::span<const uint32_t> old_doc_id_to_new() const { return old_doc_id_to_new_; }
  size_t num_docs() const { return new_doc_id_to_old_.size(); }

  // A per-document list in old order, put in new order: element i is the
  // element at old id `new_doc_id_to_old[i]`.
  template <class T>
  std::vector<T> remap(std::span<const T> old_order) const {
    std::vector<T> new_order;
    new_order.reserve(new_doc_id_to_old_.size());
    for (uint32_t old_doc : new_doc_id_to_old_) new_order.push_back(old_order[checked_old(old_doc, old_order.size())]);
    return new_order;
  }

 private:
  DocIdMapping(std::vector<uint32_t> new_to_old, std::vector<uint32_t> old_to_new)
      : new_doc_id_to_old_(std::move(new_to_old)), old_doc_id_to_new_(std::move(old_to_new)) {}
  static size_t checked_old(uint32_t old_doc, size_t len);

  std::vector<uint32_t> new_doc_id_to_old_;
  std::vector<uint32_t> old_doc_id_to_new_;
};

// (old doc id, sort value) for every document of a single-valued column, in
// arrival order.
std::vector<std::pair<uint32_t, uint64_t>> collect_doc_value_pairs(const SingleValueFastFieldWriter& column);

// The mapping that orders a segment by a field's single-valued fast column:
// values compared in their stored u64 form (the numeric order of the
// field's type), ascending or descending, equal values keeping arrival
// order either way. A name the schema lacks is `InvalidArgument` "field to
// sort index by not found: <name>"; a field without a single-valued column
// is `InvalidArgument` "sort index by field is required to be a fast field
// <name>".
Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by, const Schema& schema,
                                                   const FastFieldsWriter& fast_fields);

// Rebuilds a sorted segment's document store: the stored bytes of each
// document of `temp_store` (arrival order), in the order of
// `iter_old_doc_ids`, appended to `store` without being decoded. A write
// error is `IoError`; a document the temporary store cannot give fails with
// the reader's error.
Result<void> write_docs_in_new_order(const StoreReader& temp_store, StoreWriter& store, const DocIdMapping& mapping);

// The documents' operation stamps in new order, or unchanged without a
// mapping.
std::vector<uint64_t> remap_doc_opstamps(std::vector<uint64_t> opstamps, const DocIdMapping* mapping);

}  // namespace korvane
