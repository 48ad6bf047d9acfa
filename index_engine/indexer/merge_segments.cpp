/*
 * Runs one merge from start to finish: it brings each entry's deletes up to the target, opens a
 * merger over the updated segments, writes the new segment and wraps it in an entry. The first
 * error ends the work and is returned.
 */
#include "index_engine/indexer/merge_segments.h"

#include "index_engine/common/fatal.h"
#include "index_engine/core/segment.h"
#include "index_engine/indexer/apply_deletes.h"
#include "index_engine/indexer/merger.h"
#include "index_engine/indexer/segment_serializer.h"

namespace korvane {

Result<SegmentEntry> merge(const Index& index, std::vector<SegmentEntry> entries, Opstamp target_opstamp) {
  check(!entries.empty(), "Segment_ids cannot be empty.");
  // Held until the merged meta replaces it, so that a garbage collection
  // running meanwhile keeps the files being written.
  const Segment merged = index.new_segment();
  std::vector<Segment> segments;
  segments.reserve(entries.size());
  for (SegmentEntry& entry : entries) {
    const Segment segment(index, entry.meta);
    if (Result<void> advanced = advance_deletes(segment, entry, target_opstamp); !advanced) {
      return std::unexpected(std::move(advanced.error()));
    }
    // Built anew from the entry, because advancing the deletes may have changed its meta and
    // `segment` was made from the earlier one.
    segments.emplace_back(index, entry.meta);
  }
  DeleteCursor cursor = entries.front().delete_cursor;
  Result<IndexMerger> merger = IndexMerger::open(index.schema(), index.settings(), segments);
  if (!merger) return std::unexpected(std::move(merger.error()));
  Result<SegmentSerializer> serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return std::unexpected(std::move(serializer.error()));
  Result<uint32_t> written = merger->write(std::move(*serializer));
  if (!written) return std::unexpected(std::move(written.error()));
  // The meta takes the id of `merged`, so it refers to the files the serializer has just written.
  return SegmentEntry(index.inventory().new_segment_meta(merged.id(), *written), std::move(cursor));
}

}  // namespace korvane
