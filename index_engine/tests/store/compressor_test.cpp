#include "index_engine/store/compressor.h"

#include <gtest/gtest.h>

#include "index_engine/common/vint.h"
#include "index_engine/tests/store/store_fixtures.h"

namespace korvane {
namespace {

using testing::bytes_of;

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
  auto too_long = decompress_block(Compressor::Lz4, with_length(static_cast<uint32_t>(block.size() + 1)));
  EXPECT_EQ(too_long.error().message(), "doc store block not completely decompressed, data corruption");
}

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
