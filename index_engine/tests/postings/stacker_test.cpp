/*
 * Tests the storage that collects postings during indexing. MemoryArena hands out addresses in
 * fixed-size pages, ExpullList keeps a growing byte list in chained arena blocks, and TermHashMap
 * gives each key an id and a value. The list does not hold the arena, so the same arena must be
 * passed to each write and read. Many checks compare fill levels and sizes, because those figures
 * show which blocks and pages were really taken.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "index_engine/common/vint.h"
#include "index_engine/postings/expull.h"
#include "index_engine/postings/memory_arena.h"
#include "index_engine/postings/term_hashmap.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// An allocation never spans two pages. 1000 plus the rest of the page fits exactly and stays on
// page 0, while one byte more moves the whole allocation to the start of page 1.
TEST(MemoryArena, AllocationThatFillsAPageStaysAndOneMoreByteOpensANewPage) {
  MemoryArena arena;
  EXPECT_EQ(arena.allocate_space(1000), make_addr(0, 0));
  EXPECT_EQ(arena.allocate_space(kArenaPageSize - 1000), make_addr(0, 1000));
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.allocate_space(10), make_addr(1, 0));

  MemoryArena other;
  other.allocate_space(1000);
  const Addr addr = other.allocate_space(kArenaPageSize - 999);
  EXPECT_EQ(addr, make_addr(1, 0));
  EXPECT_EQ(other.num_pages(), 2u);
  EXPECT_EQ(other.fill_level_of_last_page(), kArenaPageSize - 999);
  // Memory use counts whole pages, including the unused end of page 0.
  EXPECT_EQ(other.mem_usage(), 2 * kArenaPageSize);
}

TEST(MemoryArena, PagesAreZeroFilledAndLinksRoundTrip) {
  MemoryArena arena;
  const Addr addr = arena.allocate_space(64);
  for (uint8_t byte : arena.slice(addr, 64)) EXPECT_EQ(byte, 0);
  // The address is 4 bytes into the allocation; the lowest byte, 0xD4, must be stored first.
  arena.write_u32(addr + 4, 0xA1B2C3D4);
  EXPECT_EQ(arena.slice(addr, 8)[4], 0xD4);
  EXPECT_EQ(arena.read_u32(addr + 4), 0xA1B2C3D4u);
}

// An arena past its page limit refuses to grow with `ArenaFull`, which its
// owner turns into an error, instead of stopping the process.
TEST(MemoryArena, RefusesToGrowPastItsPageLimit) {
  EXPECT_EQ(MemoryArena().max_pages(), kArenaMaxPages);
  MemoryArena arena(3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(arena.allocate_space(kArenaPageSize), make_addr(static_cast<uint32_t>(i), 0));
  // The three pages are full to the last byte, so even a single byte needs a fourth page. The
  // refusal must leave the page count as it was.
  EXPECT_THROW(arena.allocate_space(1), ArenaFull);
  EXPECT_EQ(arena.num_pages(), 3u);
}

TEST(MemoryArena, BytesUsedCountTheWrittenPartOfThePages) {
  MemoryArena arena;
  EXPECT_EQ(arena.bytes_used(), 0u);
  arena.allocate_space(1000);
  EXPECT_EQ(arena.bytes_used(), 1000u);
  arena.allocate_space(kArenaPageSize - 10);  // does not fit: the rest of page 0 is lost
  // Page 0 counts in full although only 1000 of its bytes were handed out; the last page counts up
  // to its fill level.
  EXPECT_EQ(arena.bytes_used(), kArenaPageSize + kArenaPageSize - 10);
}

// Long distinct terms fill the map's own arena alone; the figure the writer
// compares with its budget grows with them.
TEST(PostingsWriterArena, MemUsageCountsTheTermMapsArena) {
  PostingsWriterArena context(1024);
  size_t before = context.mem_usage();
  // The keys differ in their fill byte and total 2.4 million bytes, more than two pages. Memory
  // use must rise by at least the key length at each step, so counting only whole pages would fail
  // here.
  for (uint32_t i = 0; i < 40; ++i) {
    std::vector<uint8_t> key(60'000, static_cast<uint8_t>(i));
    context.term_index.mutate_or_create<uint64_t>(key, [](const uint64_t*) { return uint64_t{1}; });
    EXPECT_GE(context.mem_usage(), before + 60'000) << i;
    before = context.mem_usage();
  }
}

// Short lists cost no arena space. The first block is 16 data bytes plus 4 link bytes, hence the
// step of 20.
TEST(ExpullList, SixteenBytesStayInlineAndTheSeventeenthOpensATwentyByteBlock) {
  MemoryArena arena;
  const size_t before = arena.fill_level_of_last_page();
  ExpullList list;
  std::vector<uint8_t> data(16);
  std::iota(data.begin(), data.end(), 1);
  list.write(data, arena);
  EXPECT_EQ(arena.fill_level_of_last_page(), before);
  EXPECT_EQ(list.tail, kNullAddr);
  const uint8_t one = 99;
  list.write({&one, 1}, arena);
  EXPECT_EQ(arena.fill_level_of_last_page(), before + 20);
  std::vector<uint8_t> out;
  list.read_to_end(arena, out);
  data.push_back(99);
  EXPECT_EQ(out, data);
}

TEST(ExpullList, LongListReadsBackWithDoublingBlocksUpToTheLargest) {
  // Chunks of 5000 are larger than the early blocks, so one write has to fill several; the blocks
  // taken must not depend on how the data was cut.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{5000}}) {
    MemoryArena arena;
    ExpullList list;
    std::vector<uint8_t> data(100000);
    // The i / 256 part changes the pattern from one run of 256 bytes to the next, so blocks read
    // in the wrong order would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 256);
    for (size_t at = 0; at < data.size(); at += chunk) {
      // The last chunk may be shorter: 100000 bytes in chunks of 7 leave 5.
      list.write(std::span(data).subspan(at, std::min(chunk, data.size() - at)), arena);
    }
    std::vector<uint8_t> out;
    list.read_to_end(arena, out);
    EXPECT_EQ(out, data) << chunk;
    // Blocks of 16, 32, ..., 32768 (12 blocks), then two of 32768; each
    // with its 4 link bytes.
    EXPECT_EQ(arena.fill_level_of_last_page(), 65520 + 12 * 4 + 2 * (32768 + 4)) << chunk;
  }
}

TEST(ExpullList, VIntsUseTheEngineForm) {
  MemoryArena arena;
  ExpullList list;
  list.write_u32_vint(5, arena);
  list.write_u32_vint(300, arena);
  list.write_u32_vint(0xFFFFFFFF, arena);
  std::vector<uint8_t> out;
  list.read_to_end(arena, out);
  // Seven bits per byte, lowest first, with the top bit set on the last byte: 300 = 2 * 128 + 44
  // becomes 0x2C, 0x82, and the largest value takes four full groups and a last one of 4 bits.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x85, 0x2C, 0x82, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F}));
}

// VInts of every length written one after another cross the inline bytes
// and block ends at every offset; the list must hold exactly the engine's
// encoding of each, in order, and use the same blocks as plain writes.
TEST(ExpullList, VIntsAcrossBlockEndsMatchPlainWrites) {
  // The values on both sides of each change in length: 7, 14, 21 and 28 bits, together with the
  // smallest and largest.
  const uint32_t samples[] = {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, 0xFFFFFFFF};
  MemoryArena vint_arena;
  MemoryArena plain_arena;
  ExpullList vints;
  ExpullList plain;
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 30000; ++i) {
    // 7 and 11 share no factor, so each run of 11 steps uses all the samples once; i / 11 shifts
    // where the next run starts.
    const uint32_t value = samples[(i * 7 + i / 11) % std::size(samples)];
    vints.write_u32_vint(value, vint_arena);
    const PackedVInt32 packed = encode_vint_u32(value);
    std::vector<uint8_t> bytes;
    // The first encoded byte is the lowest one in the packed word.
    for (size_t b = 0; b < packed.count; ++b) bytes.push_back(static_cast<uint8_t>(packed.word >> (8 * b)));
    plain.write(bytes, plain_arena);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> out;
  vints.read_to_end(vint_arena, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(vints.len, expected.size());
  // Equal fill levels show that the VInt path does not leave a block early when a value fits only
  // partly.
  EXPECT_EQ(vint_arena.fill_level_of_last_page(), plain_arena.fill_level_of_last_page());
}

TEST(TermHashMap, TableSizeIsRoundedDownToAPowerOfTwo) {
  EXPECT_EQ(TermHashMap(1500).capacity(), 1024u);
  EXPECT_EQ(TermHashMap(1024).capacity(), 1024u);
  EXPECT_EQ(TermHashMap(1).capacity(), 1u);
  // A size of zero has no power of two below it and stops the process; EXPECT_DEATH runs this in a
  // child process.
  EXPECT_DEATH(TermHashMap(0), "assertion failed: table_size > 0");
}

// Counts how often a key was passed. The callback gets null for a new key and its result is stored
// as the value; the return value is the key's id.
UnorderedTermId count_key(TermHashMap& map, std::string_view key) {
  return map.mutate_or_create<uint32_t>(testing::as_bytes(key), [](const uint32_t* existing) {
    return existing == nullptr ? 1u : *existing + 1;
  });
}

// The limit is a third of the table: 341 * 3 = 1023 still fits in 1024, 342 * 3 = 1026 does not.
// Since the check runs at the start of a call, the growth shows one call later.
TEST(TermHashMap, GrowsOnTheCallAfterAThirdFullAndKeepsIds) {
  TermHashMap map(1024);
  for (int i = 0; i < 341; ++i) EXPECT_EQ(count_key(map, "term" + std::to_string(i)), static_cast<uint64_t>(i));
  EXPECT_EQ(map.capacity(), 1024u);
  EXPECT_EQ(count_key(map, "term341"), 341u);  // the check runs before the insert
  EXPECT_EQ(map.capacity(), 1024u);
  EXPECT_EQ(count_key(map, "term0"), 0u);  // an existing key: the table grows first
  EXPECT_EQ(map.capacity(), 2048u);
  // Looks up all the keys after the growth: the old ids must be found again, not created anew.
  for (int i = 0; i < 342; ++i) EXPECT_EQ(count_key(map, "term" + std::to_string(i)), static_cast<uint64_t>(i));
  const auto entries = map.iter();
  ASSERT_EQ(entries.size(), 342u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(std::string(entries[i].key.begin(), entries[i].key.end()), "term" + std::to_string(i));
    EXPECT_EQ(entries[i].unordered_term_id, i);
    // "term0" was passed three times, with the extra call that made the table grow, and the others
    // twice. The values must survive the move to the larger table.
    EXPECT_EQ(map.read_value<uint32_t>(entries[i].value_addr), i == 0 ? 3u : 2u);
  }
}

TEST(TermHashMap, KeysDifferingOnlyInLengthAreDistinct) {
  TermHashMap map(1024);
  EXPECT_EQ(count_key(map, "ab"), 0u);
  EXPECT_EQ(count_key(map, "abc"), 1u);
  // The empty key is a key like the others and gets its own id.
  EXPECT_EQ(count_key(map, ""), 2u);
  EXPECT_EQ(count_key(map, "ab"), 0u);
  EXPECT_EQ(map.len(), 3u);
}

TEST(TermHashMap, MurmurHashMatchesThePublishedAlgorithm) {
  // The seed alone for the empty key, mixed.
  uint32_t h = 0xC13F64AF;
  h ^= h >> 13;
  h *= 0x5BD1E995;
  h ^= h >> 15;
  EXPECT_EQ(murmurhash2({}), h);
  // Four bytes, one block and no tail, worked out by hand.
  uint32_t k = 0x64636261;  // "abcd" little-endian
  k *= 0x5BD1E995;
  k ^= k >> 24;
  k *= 0x5BD1E995;
  // The key length is mixed into the seed, which is why the empty key above starts from the seed
  // unchanged.
  uint32_t h4 = 0xC13F64AF ^ 4u;
  h4 *= 0x5BD1E995;
  h4 ^= k;
  h4 ^= h4 >> 13;
  h4 *= 0x5BD1E995;
  h4 ^= h4 >> 15;
  EXPECT_EQ(murmurhash2(testing::as_bytes("abcd")), h4);
  // Three bytes make no full block, so these keys differ only in the part handled as the tail.
  EXPECT_NE(murmurhash2(testing::as_bytes("abc")), murmurhash2(testing::as_bytes("abd")));
}

TEST(PostingsWriterArena, MemoryUsageCountsTableAndPostingsPages) {
  PostingsWriterArena context(1024);
  // 1024 table slots of 16 bytes and one postings page of 1048576 give 1064960. The term map's own
  // arena holds nothing yet and adds nothing.
  EXPECT_EQ(context.mem_usage(), 16u * 1024 + 1048576);
}

}  // namespace
}  // namespace korvane
