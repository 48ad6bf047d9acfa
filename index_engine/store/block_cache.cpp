/*
 * Keeps a recency list and a hash map of iterators into it in step under one mutex; a hit or a
 * replacement splices the node to the front, which leaves its iterator valid.
 */
#include "index_engine/store/block_cache.h"

namespace korvane {

std::optional<CachedBlock> BlockCache::get(uint64_t block_start) {
  std::lock_guard lock(mutex_);
  const auto found = positions_.find(block_start);
  if (found == positions_.end()) return std::nullopt;
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->second;
}

void BlockCache::put(uint64_t block_start, CachedBlock block) {
  std::lock_guard lock(mutex_);
  // Without this return, the eviction below would call back() on an empty list.
  if (capacity_ == 0) return;
  const auto found = positions_.find(block_start);
  if (found != positions_.end()) {
    found->second->second = std::move(block);
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  if (entries_.size() == capacity_) {
    // The key is read from the last node, so the map entry must go first.
    positions_.erase(entries_.back().first);
    entries_.pop_back();
  }
  entries_.emplace_front(block_start, std::move(block));
  positions_.emplace(block_start, entries_.begin());
}

size_t BlockCache::len() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace korvane
