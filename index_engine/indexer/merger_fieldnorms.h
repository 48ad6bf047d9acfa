// Field norms of a merged segment: for every field that records norms, one
// id byte per new document, copied (never re-encoded) from the document's
// old segment in the merge's document order.
#pragma once

#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/indexer/merger_doc_order.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// The fields whose entries ask for norms, in schema order.
std::vector<Field> fields_with_fieldnorms(const Schema& schema);

// Writes slot (field, 0) for each such field, then closes the file. A reader
// without norms for one of them is the reader's `SchemaError`; a write
// failure is an `IoError`.
Result<void> merge_fieldnorms(std::span<const SegmentReader> readers, const Schema& schema,
                              CompositeFileWriter fieldnorms, const MergeDocIdMapping& mapping);

}  // namespace korvane
