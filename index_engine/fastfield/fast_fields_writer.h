// `FastFieldsWriter`: every fast-field column of a segment being built, made
// from the schema — single-valued numeric columns, multi-valued numeric and
// facet columns, bytes columns, each kind in field order — fed one document
// at a time and written into the segment's `.fast` file at finalisation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/fastfield/bytes_writer.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/fastfield/multi_value_writer.h"
#include "index_engine/fastfield/single_value_writer.h"
#include "index_engine/schema/document.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// Per facet field, its term ids to term ordinals (what the postings
// serialisation returns).
using TermOrdinalsByField = std::unordered_map<Field, TermIdToOrdinal>;

class FastFieldsWriter {
 public:
  // u64, i64, f64 and date fields declared single get a single-valued
  // column (missing value 0 for u64, the form of zero otherwise); declared
  // multi, a multi-valued one; every facet field a facet column; bytes
  // fields declared fast a bytes column; other fields none.
  static FastFieldsWriter from_schema(const Schema& schema);

  // Hands the document to every column, in that order. Facet columns only
  // open the document; the segment writer adds the facets' term ids.
  void add_document(const Document& document);

  // Writes the single-valued columns, then the multi-valued, then the bytes
  // columns, each in document order or in the order of `new_doc_id_to_old`.
  // Facet columns take their field's ordinals from `term_ords`. The first
  // error ends the call.
  IoResult<void> serialize(FastFieldSerializer& serializer, const TermOrdinalsByField& term_ords,
                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const;

  // The column of a field, or nullptr when it has none of that kind.
  const SingleValueFastFieldWriter* get_field_writer(Field field) const;
  MultiValuedFastFieldWriter* get_multivalue_writer_mut(Field field);
  const BytesFastFieldWriter* get_bytes_writer(Field field) const;

  uint64_t mem_usage() const;

 private:
  std::vector<SingleValueFastFieldWriter> single_value_writers_;
  std::vector<MultiValuedFastFieldWriter> multi_values_writers_;
  std::vector<BytesFastFieldWriter> bytes_value_writers_;
};

}  // namespace korvane
