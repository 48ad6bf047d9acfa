/*
 * Checks bit packing from the raw bytes up: the packer's exact output, the reader that fetches
 * values by index, and the blocked packer that chooses a width per 128 values. Values are laid out
 * from the lowest bit upward, and closing a packer adds 7 zero bytes after the data. Random inputs
 * use fixed seeds, so a failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "index_engine/bitpacker/bit_pack_reader.h"
#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/bitpacker/blocked_bitpacker.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// Closing writes the last partial byte and then 7 zero bytes, so the result has at least 7 bytes
// even for no values.
std::vector<uint8_t> pack(const std::vector<uint64_t>& values, uint8_t num_bits) {
  std::vector<uint8_t> out;
  BitPacker packer;
  for (uint64_t v : values) packer.write(v, num_bits, out);
  packer.close(out);
  return out;
}

TEST(BitWidthTest, BitsNeeded) {
  // Widths from 57 to 63 are not used: 2^56 - 1 still gets 56, while 2^56 would need 57 bits and
  // is rounded up to 64.
  const std::vector<std::pair<uint64_t, uint8_t>> cases = {
      {0, 0},  {1, 1},  {255, 8}, {256, 9}, {(uint64_t{1} << 56) - 1, 56}, {uint64_t{1} << 56, 64},
      {~uint64_t{0}, 64},
  };
  for (const auto& [span, width] : cases) EXPECT_EQ(bits_needed(span), width) << span;
}

TEST(BitPackerTest, PinnedBytes) {
  // 1 | 2 << 2 | 3 << 4 is 1 + 8 + 48 = 57, or 0x39, followed by the 7 closing bytes.
  EXPECT_EQ(pack({1, 2, 3}, 2), (std::vector<uint8_t>{0x39, 0, 0, 0, 0, 0, 0, 0}));
  // At width 0 the values leave no bits behind, so the output equals that of an empty run.
  EXPECT_EQ(pack({5, 9, 1000}, 0), std::vector<uint8_t>(7, 0));
  EXPECT_EQ(pack({}, 9), std::vector<uint8_t>(7, 0));
}

TEST(BitPackerTest, WriterFormWritesTheSameBytes) {
  std::mt19937_64 rng(2);
  std::vector<uint64_t> values(100);
  // Masking keeps the values within 13 bits, as the packer is told they are.
  for (uint64_t& v : values) v = rng() & width_mask(13);
  auto log = std::make_shared<testing::WriterLog>();
  log->max_per_write = 3;  // short writes are completed
  testing::MemoryWriter writer(log);
  BitPacker packer;
  for (uint64_t v : values) ASSERT_TRUE(packer.write(v, 13, writer));
  ASSERT_TRUE(packer.close(writer));
  EXPECT_EQ(log->bytes, pack(values, 13));
}

TEST(BitPackerTest, WriterErrorIsReturned) {
  auto log = std::make_shared<testing::WriterLog>();
  log->fail_next_write = IoError(IoErrorKind::StorageFull, "disk full");
  testing::MemoryWriter writer(log);
  BitPacker packer;
  // The first 40 bits fit in a 64-bit word and are held back. The second 40 make 80, so a word has
  // to go out and the writer's error surfaces there.
  EXPECT_TRUE(packer.write(1, 40, writer));  // still pending
  const auto failed = packer.write(1, 40, writer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), IoErrorKind::StorageFull);
}

TEST(BitPackerTest, FlushEndsARunOnAByteBoundary) {
  std::vector<uint8_t> out;
  BitPacker packer;
  packer.write(1, 3, out);
  packer.flush(out);
  EXPECT_EQ(out, std::vector<uint8_t>{1});
  // The flush closed the first byte, so this run starts at bit 0 of a new one and gives 3. Without
  // the boundary, both runs would share one byte: 1 | 3 << 3 = 25.
  packer.write(3, 2, out);
  packer.flush(out);
  packer.flush(out);  // nothing pending: writes nothing
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 3}));
}

// Round trips at every width the packer uses, including values that straddle
// two words (at width 3, index 21 takes stream bits 63 to 65).
TEST(BitPackerTest, ReaderReadsBackEveryWidth) {
  std::mt19937_64 rng(5);
  for (uint8_t width : {1, 2, 3, 7, 8, 13, 31, 32, 33, 55, 56, 64}) {
    std::vector<uint64_t> values(300);
    for (uint64_t& v : values) v = rng() & width_mask(width);
    const std::vector<uint8_t> bytes = pack(values, width);
    // Data bits round up to whole bytes before the 7 closing bytes: 300 values at width 3 are 900
    // bits, 113 bytes, 120 in total.
    EXPECT_EQ(bytes.size(), (values.size() * width + 7) / 8 + 7) << int{width};
    const BitPackReader reader(OwnedBytes::from_vec(bytes), width);
    // The count may exceed the number packed, because the closing bytes can make a few further
    // positions readable.
    EXPECT_GE(reader.readable_values(), values.size());
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(reader.get(i), values[i]) << int{width} << " at " << i;
  }
  const BitPackReader straddling(OwnedBytes::from_vec(pack(std::vector<uint64_t>(22, 5), 3)), 3);
  EXPECT_EQ(straddling.get(21), 5u);
}

TEST(BitPackerTest, WidthZeroReadsZeroAnywhere) {
  const BitPackReader reader(OwnedBytes::from_vec(std::vector<uint8_t>(7, 0)), 0);
  EXPECT_EQ(reader.get(0), 0u);
  // Seven bytes are too few for an 8-byte load, so width 0 has to answer without touching the
  // data, whatever the index.
  EXPECT_EQ(reader.get(1'000'000), 0u);
}

TEST(BitPackerDeathTest, ReadPastTheStoredBytesStops) {
  const BitPackReader reader(OwnedBytes::from_vec(pack({1, 2, 3}, 2)), 2);
  // Reads load 8 bytes from the byte where the value starts. Indexes 0 to 3 start in byte 0 of the
  // 8 stored; index 4 starts at bit 8, and its load would need a ninth byte.
  EXPECT_EQ(reader.readable_values(), 4u);  // the 7 zero bytes make one more load safe
  EXPECT_EQ(reader.get(3), 0u);
  EXPECT_DEATH(reader.get(4), "bit-packed read within the stored bytes");
  const BitPackReader too_short(OwnedBytes::from_vec({1, 2, 3}), 2);
  EXPECT_DEATH(too_short.get(0), "bit-packed read within the stored bytes");
}

TEST(BlockedBitpackerTest, OneFullBlock) {
  BlockedBitpacker packer;
  for (uint64_t v = 1000; v < 1128; ++v) packer.add(v);
  ASSERT_EQ(packer.blocks().size(), 1u);
  // An entry holds the width in its top 8 bits, the byte offset in the lower 56, and the block's
  // base value. The largest distance from 1000 is 127, hence 7 bits.
  EXPECT_EQ(packer.blocks()[0], (BlockedBitpacker::BlockEntry{uint64_t{7} << 56, 1000}));
  // 128 values of 7 bits take 112 bytes, and 8 more follow them.
  EXPECT_EQ(packer.packed_bytes().size(), 120u);
  EXPECT_EQ(packer.get(5), 1005u);
  EXPECT_EQ(packer.get(127), 1127u);
}

TEST(BlockedBitpackerTest, PendingValuesAndIteration) {
  BlockedBitpacker packer;
  std::mt19937_64 rng(9);
  std::vector<uint64_t> values;
  for (int i = 0; i < 130; ++i) values.push_back(i == 7 ? ~uint64_t{0} : rng() % 5000);
  for (uint64_t v : values) packer.add(v);
  EXPECT_EQ(packer.size(), 130u);
  // The first 128 values form the block and the last two stay pending, so lookups and iteration
  // have to cover both places.
  EXPECT_EQ(packer.blocks().size(), 1u);
  EXPECT_EQ(packer.blocks()[0].offset_and_bits >> 56, 64u);  // one value near 2^64 widens the block
  EXPECT_EQ(packer.get(128), values[128]);
  EXPECT_EQ(packer.get(129), values[129]);
  EXPECT_EQ(std::vector<uint64_t>(packer.begin(), packer.end()), values);
}

TEST(BlockedBitpackerTest, ManyBlocksAtDifferentWidths) {
  BlockedBitpacker packer;
  std::vector<uint64_t> values;
  for (uint64_t block = 0; block < 10; ++block) {
    // 7919 is odd, so up to block 7 the 128 products reach every remainder below 2^block. The
    // values then span 2^block - 1 above their base and need exactly `block` bits.
    for (uint64_t i = 0; i < 128; ++i) values.push_back(block * 1'000'000 + ((i * 7919) % (uint64_t{1} << block)));
  }
  for (uint64_t v : values) packer.add(v);
  ASSERT_EQ(packer.blocks().size(), 10u);
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(packer.get(i), values[i]) << i;
  EXPECT_EQ(packer.blocks()[0].offset_and_bits, 0u);  // a block of equal values has width 0 and no data
  EXPECT_EQ(packer.blocks()[1].offset_and_bits, uint64_t{1} << 56);
  // Block 0 stores nothing and block 1 stores 128 single bits, 16 bytes, so block 2 starts at
  // offset 16. The bytes after the data do not count towards offsets.
  EXPECT_EQ(packer.blocks()[2].offset_and_bits, 16u | uint64_t{2} << 56);
}

TEST(BlockedBitpackerTest, MemoryEstimateCountsReservedCapacity) {
  BlockedBitpacker packer;
  const uint64_t empty = packer.memory_estimate();
  // 8 * 128 is the room for one full block of pending 64-bit values, counted before a value is
  // added.
  EXPECT_GE(empty, 72u + 8 + 8 * 128);
  for (int i = 0; i < 128 * 4; ++i) packer.add(static_cast<uint64_t>(i) * 3);
  EXPECT_GT(packer.memory_estimate(), empty);
}

TEST(BlockedBitpackerDeathTest, IndexPastTheEndStops) {
  BlockedBitpacker packer;
  packer.add(1);
  // An index equal to the size is the first one refused.
  EXPECT_DEATH(packer.get(1), "index < self.len()");
}

}  // namespace
}  // namespace korvane
