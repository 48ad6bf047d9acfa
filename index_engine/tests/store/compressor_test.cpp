/*
 * Compresses blocks and decompresses them whole or as a prefix, comparing the results with the
 * original text. Blocks stored with None are the raw bytes, while Lz4 blocks put the raw length in
 * front as four little-endian bytes, which decompression checks against the decoded data. Several
 * tests therefore cut the stored bytes short or overwrite that length and expect invalid data.
 * Brotli and Snappy have names and ids but no codec, so using them must give an error.
 */
#include "index_engine/store/compressor.h"

#include <gtest/gtest.h>

#include "index_engine/common/vint.h"
#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::bytes_of;

// A compressor's position in the table is its id, so reordering the enum fails here. Names match
// case-sensitively, and 4 is the first id without a compressor.
TEST(CompressorTest, NamesAndIdsMatchTheSettingsTable) {
  const std::vector<std::pair<Compressor, std::string_view>> table = {
      {Compressor::None, "none"}, {Compressor::Lz4, "lz4"}, {Compressor::Brotli, "brotli"}, {Compressor::Snappy, "snappy"}};
  for (size_t id = 0; id < table.size(); ++id) {
    const auto [compressor, name] = table[id];
    EXPECT_EQ(static_cast<size_t>(compressor), id);
    EXPECT_EQ(compressor_name(compressor), name);
    EXPECT_EQ(compressor_from_name(name), compressor);
    EXPECT_EQ(compressor_from_id(static_cast<uint8_t>(id)), compressor);
  }
  EXPECT_EQ(compressor_from_id(4), std::nullopt);
  EXPECT_EQ(compressor_from_name("LZ4"), std::nullopt);
  EXPECT_EQ(compressor_from_name("zstd"), std::nullopt);
}

TEST(CompressorTest, BlocksRoundTripAndLz4CarriesTheRawLength) {
  // The long run of one letter compresses well, so the Lz4 form stays below 8000 bytes even with
  // its length prefix.
  const std::string block = testing::doc_text(1, 5000) + std::string(3000, 'x');
  for (const Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    std::vector<uint8_t> stored = {9, 9, 9};  // replaced, not appended to
    ASSERT_TRUE(compress_block(compressor, bytes_of(block), stored));
    if (compressor == Compressor::Lz4) {
      EXPECT_EQ(load_u32_le(stored.data()), block.size());
      EXPECT_LT(stored.size(), block.size());
    } else {
      EXPECT_EQ(std::string(stored.begin(), stored.end()), block);
    }
    auto raw = decompress_block(compressor, stored);
    ASSERT_TRUE(raw) << raw.error().display();
    EXPECT_EQ(std::string(raw->begin(), raw->end()), block);
  }
}

TEST(CompressorTest, DamagedLz4BlocksAreInvalidData) {
  const std::string block = testing::doc_text(2, 20000);
  std::vector<uint8_t> good;
  ASSERT_TRUE(compress_block(Compressor::Lz4, bytes_of(block), good));
  // Replaces only the length and leaves the compressed data intact. For 20001, which is 0x4E21,
  // the first bytes become 0x21, 0x4E, 0, 0.
  const auto with_length = [&](uint32_t length) {
    std::vector<uint8_t> out = good;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
    return out;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> stored;
  } cases[] = {
      {"empty", {}},
      {"shorter than the prefix", {1, 0, 0}},
      {"prefix only", {10, 0, 0, 0}},
      {"truncated by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"truncated by half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"length one short", with_length(static_cast<uint32_t>(block.size() - 1))},
      {"length one long", with_length(static_cast<uint32_t>(block.size() + 1))},
      {"length far beyond the data", with_length(0xFFFFFFFF)},
  };
  for (const auto& c : cases) {
    auto raw = decompress_block(Compressor::Lz4, c.stored);
    ASSERT_FALSE(raw) << c.name;
    EXPECT_EQ(raw.error().kind(), IoErrorKind::InvalidData) << c.name;
  }
  // The data decodes to 20000 bytes but 20001 are claimed, so the failure is reported as
  // incomplete decompression.
  auto too_long = decompress_block(Compressor::Lz4, with_length(static_cast<uint32_t>(block.size() + 1)));
  EXPECT_EQ(too_long.error().message(), "doc store block not completely decompressed, data corruption");
}

TEST(CompressorTest, PrefixesAreTheRawBlocksFirstBytes) {
  const std::string block = testing::doc_text(3, 9000) + std::string(2000, 'y') + testing::doc_text(4, 3000);
  for (const Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    std::vector<uint8_t> stored;
    ASSERT_TRUE(compress_block(compressor, bytes_of(block), stored));
    EXPECT_EQ(decompressed_len(compressor, stored), block.size());
    // The block has 14000 bytes. A prefix of 9500 ends inside the run of 'y', so the cut falls
    // within repeated data, and asking for 14007 returns the whole block without an error, just as
    // substr clamps its length.
    for (const size_t len : {size_t{0}, size_t{1}, size_t{100}, size_t{9500}, block.size() - 1, block.size(),
                             block.size() + 7}) {
      auto prefix = decompress_block_prefix(compressor, stored, len);
      ASSERT_TRUE(prefix) << len << ": " << prefix.error().display();
      EXPECT_EQ(prefix->as_string_view(), block.substr(0, len)) << len;
    }
  }
}

TEST(CompressorTest, DamagedLz4PrefixesAreInvalidData) {
  std::string block;
  // The changing numbers in the paths need new data throughout the compressed block, so its first
  // half still covers the first 100 raw bytes.
  for (const std::string& path : testing::path_docs(300)) block += path;
  std::vector<uint8_t> good;
  ASSERT_TRUE(compress_block(Compressor::Lz4, bytes_of(block), good));
  const std::vector<uint8_t> half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // What lies in front of the damage decodes; a prefix reaching into it fails.
  auto front = decompress_block_prefix(Compressor::Lz4, half, 100);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->as_string_view(), block.substr(0, 100));
  for (const size_t len : {block.size() - 1, block.size()}) {
    auto past = decompress_block_prefix(Compressor::Lz4, half, len);
    ASSERT_FALSE(past) << len;
    EXPECT_EQ(past.error().kind(), IoErrorKind::InvalidData) << len;
  }
  std::vector<uint8_t> too_long = good;
  // Makes the claimed length 0x7FFFFFFF. Even a 10-byte prefix is then refused, although the data
  // for it is undamaged, so the length is checked before its decoded bytes are returned.
  too_long[0] = 0xFF, too_long[1] = 0xFF, too_long[2] = 0xFF, too_long[3] = 0x7F;
  EXPECT_EQ(decompressed_len(Compressor::Lz4, too_long).error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(decompress_block_prefix(Compressor::Lz4, too_long, 10).error().kind(), IoErrorKind::InvalidData);
  // Two bytes can't hold the four-byte length.
  EXPECT_FALSE(decompress_block_prefix(Compressor::Lz4, std::vector<uint8_t>{1, 0}, 1));
  EXPECT_FALSE(decompress_block_prefix(Compressor::Brotli, good, 10));
}

// Brotli's message differs between writing and reading, so each direction has its own expected
// text. The codec check gives the writing message, which lets a caller learn of the problem before
// compressing anything.
TEST(CompressorTest, BrotliAndSnappyHaveNoCodec) {
  const struct {
    Compressor compressor;
    const char* writing;
    const char* reading;
  } cases[] = {
      {Compressor::Brotli, "brotli-compression-compression feature flag not activated",
       "brotli-compression feature flag not activated"},
      {Compressor::Snappy, "snappy-compression feature flag not activated",
       "snappy-compression feature flag not activated"},
  };
  for (const auto& c : cases) {
    auto usable = check_compressor_has_codec(c.compressor);
    ASSERT_FALSE(usable);
    EXPECT_EQ(usable.error().message(), c.writing);
    std::vector<uint8_t> out;
    EXPECT_EQ(compress_block(c.compressor, bytes_of("abc"), out).error().message(), c.writing);
    EXPECT_EQ(decompress_block(c.compressor, bytes_of("abc")).error().message(), c.reading);
  }
  EXPECT_TRUE(check_compressor_has_codec(Compressor::None));
  EXPECT_TRUE(check_compressor_has_codec(Compressor::Lz4));
}

}  // namespace
}  // namespace korvane
