// Segment metas of given sizes for the writer's bookkeeping tests: each has a
// fresh random id and, when `deleted` is not 0, a delete record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "index_engine/core/segment_meta.h"

namespace korvane::testing {

inline SegmentMeta make_meta(const SegmentMetaInventory& inventory, uint32_t max_doc, uint32_t deleted = 0) {
  InnerSegmentMeta inner;
  inner.segment_id = SegmentId::generate_random();
  inner.max_doc = max_doc;
  if (deleted != 0) inner.deletes = DeleteMeta{deleted, 1};
  return inventory.track(std::move(inner));
}

inline std::vector<SegmentId> ids_of(const std::vector<SegmentMeta>& metas) {
  std::vector<SegmentId> ids;
  for (const SegmentMeta& meta : metas) ids.push_back(meta.id());
  return ids;
}

// Ids in a fixed order, for comparing registers that list in hash order.
inline std::vector<SegmentId> sorted(std::vector<SegmentId> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace korvane::testing
