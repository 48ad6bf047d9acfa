/*
 * Stores segment entries keyed by segment id, at most one per id. Lookups and listings hand out
 * copies, while insert and remove move the displaced entry to the caller, who decides when it is
 * destroyed. There is no locking here, so a caller sharing a register between threads has to
 * provide it.
 */
#include "index_engine/indexer/segment_register.h"

#include <algorithm>

namespace korvane {

SegmentRegister::SegmentRegister(const std::vector<SegmentMeta>& metas, const DeleteCursor& cursor) {
  // When two metas carry the same id the later one wins, and the entry it replaces is discarded.
  for (const SegmentMeta& meta : metas) insert(SegmentEntry(meta, cursor));
}

std::optional<SegmentEntry> SegmentRegister::insert(SegmentEntry entry) {
  // The id is copied first because `entry` is moved from below.
  const SegmentId id = entry.segment_id();
  auto found = entries_.find(id);
  if (found == entries_.end()) {
    entries_.emplace(id, std::move(entry));
    return std::nullopt;
  }
  std::optional<SegmentEntry> replaced(std::move(found->second));
  found->second = std::move(entry);
  return replaced;
}

std::optional<SegmentEntry> SegmentRegister::remove(const SegmentId& id) {
  // Extracting unlinks the node, so the entry can be moved out rather than copied.
  auto node = entries_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

bool SegmentRegister::contains_all(const std::vector<SegmentId>& ids) const {
  // True for an empty list, and repeated ids are not noticed.
  return std::all_of(ids.begin(), ids.end(), [&](const SegmentId& id) { return entries_.contains(id); });
}

std::optional<SegmentEntry> SegmentRegister::get(const SegmentId& id) const {
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::vector<SegmentEntry> SegmentRegister::segment_entries() const {
  std::vector<SegmentEntry> entries;
  entries.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) entries.push_back(entry);
  return entries;
}

std::vector<SegmentMeta> SegmentRegister::segment_metas() const {
  std::vector<SegmentMeta> metas;
  metas.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) metas.push_back(entry.meta);
  return metas;
}

std::vector<SegmentId> SegmentRegister::segment_ids() const {
  std::vector<SegmentId> ids;
  ids.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  return ids;
}

std::vector<SegmentMeta> SegmentRegister::mergeable_metas(const std::unordered_set<SegmentId>& in_merge) const {
  std::vector<SegmentMeta> metas;
  metas.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) {
    // The result may be shorter than the space reserved, which is sized for the case that nothing
    // is in merge.
    if (!in_merge.contains(id)) metas.push_back(entry.meta);
  }
  return metas;
}

}  // namespace korvane
