// `SegmentRegister`: a set of segment entries keyed by segment id, at most
// one entry per id. The segment manager holds two, the uncommitted and the
// committed segments, and does all locking; a register has none. Lists come
// in the map's iteration order, which no caller relies on.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index_engine/indexer/segment_entry.h"

namespace korvane {

class SegmentRegister {
 public:
  SegmentRegister() = default;
  // One entry per meta with its own copy of `cursor` and no bit set; of two
  // metas with one id the later one stays.
  SegmentRegister(const std::vector<SegmentMeta>& metas, const DeleteCursor& cursor);

  // Registers the entry under its id; the entry it replaces, if any, is
  // handed back.
  std::optional<SegmentEntry> insert(SegmentEntry entry);
  std::optional<SegmentEntry> remove(const SegmentId& id);
  void clear() { entries_.clear(); }

  bool contains(const SegmentId& id) const { return entries_.contains(id); }
  bool contains_all(const std::vector<SegmentId>& ids) const;
  size_t size() const { return entries_.size(); }

  // Copies, usable after the manager's lock is released.
  std::optional<SegmentEntry> get(const SegmentId& id) const;
  std::vector<SegmentEntry> segment_entries() const;
  std::vector<SegmentMeta> segment_metas() const;
  std::vector<SegmentId> segment_ids() const;
  // The metas of the entries whose id is not in `in_merge`.
  std::vector<SegmentMeta> mergeable_metas(const std::unordered_set<SegmentId>& in_merge) const;

 private:
  std::unordered_map<SegmentId, SegmentEntry> entries_;
};

}  // namespace korvane
