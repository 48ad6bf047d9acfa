// Fast fields of a merged segment: every column of the schema's fast fields
// written anew in the merge's document order. Values are copied in their
// stored u64 form; each column gets a fresh codec choice, except facet
// ordinals, which are remapped to the new term ordinals and bit-packed.
#pragma once

#include <map>
#include <span>

#include "index_engine/common/error.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/indexer/merger_doc_order.h"
#include "index_engine/indexer/merger_postings.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// Consumes the facet fields' mappings. A segment lacking a column the schema
// declares is a `SystemError` naming the column kind; write failures are
// `IoError`.
Result<void> merge_fast_fields(std::span<const SegmentReader> readers, const Schema& schema,
                               FastFieldSerializer& serializer, std::map<Field, TermOrdinalMapping> facet_ordinals,
                               const MergeDocIdMapping& mapping);

}  // namespace korvane
