// `MultiValuedFastFieldWriter`: the columns of one field that holds any
// number of values per document — a numeric field declared "multi", or a
// facet field, whose values are the term ids of the document's facets until
// the term dictionary gives them ordinals. Written as two Bitpacked slots:
// (field, 0) the offsets, one per document plus the total, and (field, 1)
// the values, document after document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/field.h"

namespace korvane {

// A facet field's term ids, as recorded while indexing, to the ordinals of
// the terms in the field's dictionary.
using TermIdToOrdinal = std::unordered_map<uint64_t, uint64_t>;

class MultiValuedFastFieldWriter {
 public:
  MultiValuedFastFieldWriter(Field field, bool is_facet) : field_(field), is_facet_(is_facet) {}

  // Starts the next document; a numeric writer then takes the forms of all
  // the document's values of its field, in order. A facet writer takes
  // nothing: the segment writer adds the term ids with `add_val`. A
  // non-numeric value is a broken caller and stops the process.
  void add_document(const Document& document);
  // Appends a value to the current document.
  void add_val(uint64_t value) { vals_.push_back(value); }

  // Writes both slots. With `term_ords`, each document's values are mapped to
  // ordinals and sorted; a term id the map lacks is a broken caller and
  // stops the process. With `new_doc_id_to_old`, documents come in the new
  // order, each with its own values, and offsets count in that order.
  IoResult<void> serialize(FastFieldSerializer& serializer, const TermIdToOrdinal* term_ords,
                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const;

  Field field() const { return field_; }
  bool is_facet() const { return is_facet_; }
  uint64_t num_docs() const { return doc_index_.size(); }
  // The values of old document `doc`, as recorded.
  std::span<const uint64_t> values_of(uint32_t doc) const;
  uint64_t mem_usage() const { return (vals_.capacity() + doc_index_.capacity()) * 8; }

 private:
  Field field_;
  bool is_facet_;
  std::vector<uint64_t> vals_;
  std::vector<uint64_t> doc_index_;
};

}  // namespace korvane
