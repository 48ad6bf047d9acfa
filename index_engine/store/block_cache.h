// The document store reader's cache of decompressed blocks: a least-recently
// used map from a block's start offset to its bytes, holding at most
// `capacity` blocks. A block may be held as a prefix, decompressed only as
// far as a reader needed it; a later reader of the same block takes what is
// there or decompresses further and puts the longer prefix in its place.
// Safe to share between threads; the lock is held only inside `get` and
// `put`, so callers decompress outside it, in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "index_engine/common/owned_bytes.h"

namespace korvane {

struct CachedBlock {
  OwnedBytes bytes;
  bool complete = true;  // false: `bytes` is a prefix of the block
};

class BlockCache {
 public:
  static constexpr size_t kDefaultCapacity = 100;

  explicit BlockCache(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The cached block (shared, not copied), now the most recently used.
  std::optional<CachedBlock> get(uint64_t block_start);
  // Inserts or replaces, evicting the least recently used block when full.
  void put(uint64_t block_start, CachedBlock block);

  size_t len() const;

 private:
  using Entry = std::pair<uint64_t, CachedBlock>;

  mutable std::mutex mutex_;
  const size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> positions_;
};

}  // namespace korvane
