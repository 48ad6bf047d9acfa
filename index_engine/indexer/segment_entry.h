// `SegmentEntry`: the writer's record of one segment: its meta, how far the
// writer's deletes have been applied to it, and, for a fresh segment that
// lost documents to deletes that arrived while it was built, its live
// documents. A copy shares the meta and the cursor's chain but has its own
// cursor position and its own bit set, so a copy may be brought up to date
// and thrown away without touching the registered entry.
#pragma once

#include <optional>
#include <utility>

#include "index_engine/common/bitset.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/indexer/delete_queue.h"

namespace korvane {

struct SegmentEntry {
  SegmentEntry(SegmentMeta meta, DeleteCursor delete_cursor, std::optional<BitSet> alive_bitset = std::nullopt)
      : meta(std::move(meta)), delete_cursor(std::move(delete_cursor)), alive_bitset(std::move(alive_bitset)) {}

  const SegmentId& segment_id() const { return meta.id(); }

  SegmentMeta meta;
  // The first delete not yet applied to this segment.
  DeleteCursor delete_cursor;
  // Bit set = alive; absent when no delete hit the fresh segment.
  std::optional<BitSet> alive_bitset;
};

}  // namespace korvane
