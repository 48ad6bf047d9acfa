// Stored documents of a merged segment. Documents are copied as their
// serialised bytes, never decoded. On a stacked document order a segment
// with no deletes, at least six store blocks and the new store's compressor
// has its compressed blocks appended whole; every other segment, and every
// document of an interleaved order, is re-stored one document at a time.
#pragma once

#include <span>

#include "index_engine/common/error.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/indexer/merger_doc_order.h"
#include "index_engine/store/compressor.h"
#include "index_engine/store/store_writer.h"

namespace korvane {

// `compressor` is the one `store` compresses with. A store that runs out of
// documents before the mapping does is `DataCorruption`.
Result<void> merge_stored_documents(std::span<const SegmentReader> readers, Compressor compressor, StoreWriter& store,
                                    const MergeDocIdMapping& mapping);

}  // namespace korvane
