/*
 * Compares the available block codecs with a slow model of the packed layout, and their sorted
 * forms with the scalar codec. The plain form packs values as they are; the sorted form packs the
 * difference from the previous value, starting at an initial value that the caller supplies again
 * when unpacking. Blocks are generated so that they need an exact width, which lets the tests
 * check width detection as well as the bytes.
 */
#include "index_engine/bitpacker/block_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace korvane {
namespace {

using Block = std::array<uint32_t, kBlockLen>;

// The layout written out bit by bit, independent of every implementation:
// value i is lane i mod 4's value i div 4; lane word j of lane l is stored
// at byte 16·j + 4·l.
std::vector<uint8_t> reference_pack(const Block& values, uint8_t width) {
  // Must start zeroed, because the loop only ORs in bits that are set.
  std::vector<uint8_t> out(packed_block_len(width), 0);
  for (size_t i = 0; i < kBlockLen; ++i) {
    const size_t lane = i % 4;
    const size_t k = i / 4;
    for (size_t b = 0; b < width; ++b) {
      if (((values[i] >> b) & 1) == 0) continue;
      // A value may straddle two lane words. Value 24 at width 5 is lane 0's value 6 and takes
      // bits 30 to 34: two bits end word 0, in byte 3, and three begin word 1, in byte 16.
      const size_t stream_bit = k * width + b;
      const size_t word = stream_bit / 32;
      const size_t bit_in_word = stream_bit % 32;
      out[16 * word + 4 * lane + bit_in_word / 8] |= static_cast<uint8_t>(1u << (bit_in_word % 8));
    }
  }
  return out;
}

Block random_block(std::mt19937& rng, uint8_t width) {
  Block values{};
  // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined. Width 0 gives mask
  // 0, so the block is all zeros.
  const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
  for (uint32_t& v : values) v = static_cast<uint32_t>(rng()) & mask;
  // Make the width exact: one value uses the top bit.
  if (width > 0) values[rng() % kBlockLen] |= 1u << (width - 1);
  return values;
}

// Sorted values whose differences need exactly `width` bits; they may wrap
// around 2^32 like any u32 running sum.
Block random_sorted_block(std::mt19937& rng, uint32_t initial, uint8_t width) {
  const Block deltas = random_block(rng, width);
  Block values{};
  uint32_t running = initial;
  // The first difference is taken from `initial`, not from the first value: initial 10 with
  // differences 2, 0, 3 gives 12, 12, 15.
  for (size_t i = 0; i < kBlockLen; ++i) values[i] = running += deltas[i];
  return values;
}

TEST(BlockCodecTest, AllImplementationsMatchTheLayoutAtEveryWidth) {
  std::mt19937 rng(7);
  for (const BlockCodec* codec : BlockCodec::available()) {
    for (uint8_t width = 0; width <= 32; ++width) {
      for (int round = 0; round < 20; ++round) {
        const Block values = random_block(rng, width);
        ASSERT_EQ(codec->num_bits(values), width) << codec->name();
        // Sized for the widest block plus one byte, so that even at width 32 a marker byte remains
        // behind the data to reveal an overrun.
        std::vector<uint8_t> packed(packed_block_len(32) + 1, 0xAB);
        ASSERT_EQ(codec->compress(values, width, packed), packed_block_len(width));
        const std::vector<uint8_t> expected = reference_pack(values, width);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), packed.begin()))
            << codec->name() << " width " << int{width};
        EXPECT_EQ(packed[packed_block_len(width)], 0xAB) << "wrote past the block";

        Block unpacked{};
        // Unpacks the model's bytes rather than the codec's own, so a mistake made alike in
        // packing and unpacking cannot cancel out.
        ASSERT_EQ(codec->decompress(expected, width, unpacked), packed_block_len(width));
        ASSERT_EQ(unpacked, values) << codec->name() << " width " << int{width};
      }
    }
  }
}

TEST(BlockCodecTest, SortedFormsAgreeAcrossImplementations) {
  std::mt19937 rng(11);
  const BlockCodec& scalar = BlockCodec::scalar();
  for (uint8_t width = 0; width <= 32; ++width) {
    for (int round = 0; round < 20; ++round) {
      // Every third round starts at 0. The others start anywhere in the 32-bit range, so the
      // running sums can wrap.
      const uint32_t initial = round % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
      const Block values = random_sorted_block(rng, initial, width);
      std::vector<uint8_t> scalar_bytes(packed_block_len(width));
      ASSERT_EQ(scalar.num_bits_sorted(initial, values), width);
      // The scalar bytes become the expected result for the codecs below; its detected width was
      // checked just before.
      scalar.compress_sorted(initial, values, width, scalar_bytes);

      for (const BlockCodec* codec : BlockCodec::available()) {
        ASSERT_EQ(codec->num_bits_sorted(initial, values), width) << codec->name();
        std::vector<uint8_t> bytes(packed_block_len(width));
        codec->compress_sorted(initial, values, width, bytes);
        ASSERT_EQ(bytes, scalar_bytes) << codec->name() << " width " << int{width};
        Block unpacked{};
        // The packed bytes hold differences alone, so unpacking needs the same initial value as
        // packing.
        codec->decompress_sorted(initial, bytes, width, unpacked);
        ASSERT_EQ(unpacked, values) << codec->name() << " width " << int{width};
      }
    }
  }
}

TEST(BlockCodecTest, SortedPackingStoresDifferencesFromTheInitialValue) {
  Block values{};
  // The values run 1003, 1006, 1009 and so on. Since the first is also 3 above the initial 1000,
  // the sorted form must equal a plain block of threes, at 2 bits each.
  for (size_t i = 0; i < kBlockLen; ++i) values[i] = 1000 + 3 * static_cast<uint32_t>(i + 1);
  for (const BlockCodec* codec : BlockCodec::available()) {
    EXPECT_EQ(codec->num_bits_sorted(1000, values), 2) << codec->name();
    std::vector<uint8_t> bytes(packed_block_len(2));
    codec->compress_sorted(1000, values, 2, bytes);
    Block threes{};
    threes.fill(3);
    EXPECT_EQ(bytes, reference_pack(threes, 2)) << codec->name();
  }
}

TEST(BlockCodecTest, PinnedLaneBytes) {
  // Value 0 is lane 0's first value, value 5 lane 1's second: at width 1
  // they are bit 0 of byte 0 and bit 1 of byte 4.
  Block values{};
  values[0] = 1;
  values[5] = 1;
  for (const BlockCodec* codec : BlockCodec::available()) {
    std::vector<uint8_t> bytes(16);
    codec->compress(values, 1, bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << codec->name();
  }
}

TEST(BlockCodecTest, WidthZeroWritesNothingAndUnpacksToTheInitialValue) {
  Block constant{};
  constant.fill(42);
  for (const BlockCodec* codec : BlockCodec::available()) {
    EXPECT_EQ(codec->num_bits(Block{}), 0);
    EXPECT_EQ(codec->num_bits_sorted(42, constant), 0);
    // At width 0 the packed length is 0, so an empty span is large enough.
    EXPECT_EQ(codec->compress_sorted(42, constant, 0, {}), 0u);
    Block out{};
    // Filled with 9 beforehand to show that unpacking at width 0 really writes the zeros and does
    // not leave the output untouched.
    out.fill(9);
    EXPECT_EQ(codec->decompress({}, 0, out), 0u);
    EXPECT_EQ(out, Block{});
    // With no differences stored, the running sum stays at the initial 42 throughout.
    EXPECT_EQ(codec->decompress_sorted(42, {}, 0, out), 0u);
    EXPECT_EQ(out, constant) << codec->name();
  }
}

TEST(BlockCodecTest, BitsAboveTheWidthAreDroppedAlike) {
  std::mt19937 rng(3);
  Block values{};
  for (uint32_t& v : values) v = static_cast<uint32_t>(rng());
  // The model reads bits 0 to 4 and ignores the rest, so 37 (100101 in binary) is stored as 5. The
  // codecs must mask in the same way, or high bits would spill into the neighbouring value.
  const std::vector<uint8_t> expected = reference_pack(values, 5);
  for (const BlockCodec* codec : BlockCodec::available()) {
    std::vector<uint8_t> bytes(packed_block_len(5));
    codec->compress(values, 5, bytes);
    EXPECT_EQ(bytes, expected) << codec->name();
  }
}

TEST(BlockCodecTest, BestIsTheFastestAvailable) {
  // Compared by address: best() must be the very object that ends the list, so the order of the
  // list matters.
  EXPECT_EQ(&BlockCodec::best(), BlockCodec::available().back());
  EXPECT_EQ(BlockCodec::scalar().name(), "scalar");
#if defined(__SSE2__)
  EXPECT_EQ(BlockCodec::best().name(), "sse2");
#endif
}

TEST(BlockCodecDeathTest, ShortInputStops) {
  // Width 7 needs 16 * 7 = 112 bytes; this input has 111.
  std::vector<uint8_t> short_input(packed_block_len(7) - 1);
  Block out{};
  EXPECT_DEATH(BlockCodec::best().decompress(short_input, 7, out), "input holds the packed block");
  // The input is too short for this width as well, so the expected message also fixes the order:
  // the width is checked before the length.
  EXPECT_DEATH(BlockCodec::best().decompress(short_input, 33, out), "num_bits <= 32");
}

}  // namespace
}  // namespace korvane
