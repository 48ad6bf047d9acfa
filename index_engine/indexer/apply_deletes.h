// Applying the writer's deletes to segments. A delete removes every document
// that holds its term and was added before it: in a segment already on disk
// that is every matching document; in a fresh segment the documents' own
// opstamps decide. A segment's delete file and delete meta change only when
// it actually lost documents, and then record the opstamp up to which
// deletes were applied.
#pragma once

#include <optional>
#include <span>

#include "index_engine/common/bitset.h"
#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/indexer/delete_queue.h"
#include "index_engine/indexer/segment_entry.h"

namespace korvane {

// The opstamps of a fresh segment's documents by document id; none for a
// segment on disk.
using DocToOpstampMapping = std::optional<std::span<const Opstamp>>;

// Clears in `alive` the documents hit by the cursor's deletes up to and
// including `target_opstamp`; the cursor stops on the first later delete.
// Whether any document matched, already deleted ones included.
Result<bool> compute_deleted_bitset(BitSet& alive, const SegmentReader& reader, DeleteCursor& cursor,
                                    DocToOpstampMapping doc_opstamps, Opstamp target_opstamp);

// Brings the entry's segment up to `target_opstamp`, writing a new delete
// file when it lost documents, and gives the entry the segment's current
// meta. After a failure the entry keeps its meta but its cursor may have
// moved, so callers work on copies of registered entries.
Result<void> advance_deletes(const Segment& segment, SegmentEntry& entry, Opstamp target_opstamp);

// The delete file's content: max value u32 LE, then the words, u64 LE; then
// flushes the writer.
IoResult<void> write_alive_bitset(const BitSet& alive, Writer& writer);

}  // namespace korvane
