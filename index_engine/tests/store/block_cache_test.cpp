/*
 * Fills small block caches and reads them back to check which key is evicted, what replacing a key
 * does, and that hits refer to the cached memory instead of a copy.
 */
#include "index_engine/store/block_cache.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

CachedBlock bytes(std::string_view text) { return {OwnedBytes::from_string(text), true}; }

// Goes through get, so each successful lookup also makes the key the most recent one and affects
// later evictions.
std::string text_at(BlockCache& cache, uint64_t key) {
  auto found = cache.get(key);
  return found ? std::string(found->bytes.as_string_view()) : "<none>";
}

TEST(BlockCacheTest, EvictsTheLeastRecentlyUsedBlock) {
  BlockCache cache(3);
  cache.put(0, bytes("a"));
  cache.put(10, bytes("b"));
  cache.put(20, bytes("c"));
  EXPECT_EQ(text_at(cache, 0), "a");  // 0 is now the most recent, 10 the least
  cache.put(30, bytes("d"));
  EXPECT_EQ(cache.len(), 3u);
  EXPECT_EQ(text_at(cache, 10), "<none>");
  EXPECT_EQ(text_at(cache, 0), "a");
  EXPECT_EQ(text_at(cache, 20), "c");
  EXPECT_EQ(text_at(cache, 30), "d");
}

TEST(BlockCacheTest, PuttingAPresentKeyReplacesAndRefreshesIt) {
  BlockCache cache(2);
  cache.put(0, bytes("a"));
  cache.put(10, bytes("b"));
  // Moves key 0 behind key 10 in the eviction order; without that, the next put would drop 0 as
  // the oldest.
  cache.put(0, bytes("A"));
  EXPECT_EQ(cache.len(), 2u);
  cache.put(20, bytes("c"));  // evicts 10, not the refreshed 0
  EXPECT_EQ(text_at(cache, 0), "A");
  EXPECT_EQ(text_at(cache, 10), "<none>");
}

TEST(BlockCacheTest, HitsShareTheCachedMemory) {
  BlockCache cache;
  const OwnedBytes block = OwnedBytes::from_string("block");
  cache.put(7, {block, false});
  auto hit = cache.get(7);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->bytes.shares_owner_with(block));
  EXPECT_EQ(hit->bytes.data(), block.data());
  // The flag comes back as it was put, here the opposite of what the bytes helper sets.
  EXPECT_FALSE(hit->complete);
}

}  // namespace
}  // namespace korvane
