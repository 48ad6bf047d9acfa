#include "index_engine/store/skip_index.h"

#include <gtest/gtest.h>

#include "index_engine/store/skip_index_builder.h"

namespace korvane {
namespace {

// Block i holds documents [3i, 3i + 3) and bytes [100i, 100i + 100).
Checkpoint block(uint32_t i) { return {3 * i, 3 * i + 3, 100ull * i, 100ull * i + 100}; }

std::vector<uint8_t> skip_index_of(uint32_t num_blocks) {
  SkipIndexBuilder builder;
  for (uint32_t i = 0; i < num_blocks; ++i) builder.insert(block(i));
  return std::move(builder).serialize();
}

SkipIndex open(std::vector<uint8_t> bytes) {
  auto index = SkipIndex::open(OwnedBytes::from_vec(std::move(bytes)));
  EXPECT_TRUE(index) << (index ? "" : index.error().display());
  return index ? std::move(*index) : SkipIndex();
}

TEST(SkipIndexTest, OneBlockIsOneLayerOfOneCheckpoint) {
  SkipIndexBuilder builder;
  builder.insert({0, 3, 0, 10});
  // 1 layer ending at 5; the block: 1 checkpoint from doc 0, byte 0, 3 docs, 10 bytes.
  EXPECT_EQ(std::move(builder).serialize(), (std::vector<uint8_t>{0x81, 0x85, 0x81, 0x80, 0x80, 0x83, 0x8A}));
}

TEST(SkipIndexTest, EightBlocksGiveTwoLayersTheTopHoldingOneCheckpoint) {
  SkipIndexBuilder builder;
  for (uint32_t i = 0; i < 8; ++i) builder.insert({2 * i, 2 * i + 2, 100ull * i, 100ull * i + 100});
  EXPECT_EQ(builder.num_layers(), 2u);
  std::vector<uint8_t> expected = {0x82, 0x85, 0x98,                // 2 layers, ending at 5 and 24
                                   0x81, 0x80, 0x80, 0x90, 0x93,    // layer 1: docs 0..16, bytes 0..19
                                   0x88, 0x80, 0x80};               // layer 0: 8 checkpoints from 0, 0
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {0x82, 0xE4});  // 2 docs, 100 bytes each
  EXPECT_EQ(std::move(builder).serialize(), expected);
}

TEST(SkipIndexTest, EmptyIndexIsVIntZeroAndSeeksThePlaceholder) {
  EXPECT_EQ(skip_index_of(0), std::vector<uint8_t>{0x80});
  const SkipIndex index = open({0x80});
  EXPECT_EQ(index.num_layers(), 0u);
  EXPECT_EQ(index.seek(0), (Checkpoint{0, 1, 0, 0}));
  EXPECT_EQ(index.seek(17), (Checkpoint{0, 1, 0, 0}));
  EXPECT_EQ(index.checkpoints().next(), std::nullopt);
}

TEST(SkipIndexTest, EveryDocumentSeeksItsBlockAtEveryDepth) {
  const struct {
    uint32_t blocks;
    size_t layers;
  } cases[] = {{1, 1}, {7, 1}, {8, 2}, {9, 2}, {63, 2}, {64, 3}, {65, 3}, {100, 3}, {512, 4}, {513, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    const SkipIndex index = open(skip_index_of(c.blocks));
    EXPECT_EQ(index.num_layers(), c.layers);
    LayerCursor cursor = index.checkpoints();
    for (uint32_t i = 0; i < c.blocks; ++i) EXPECT_EQ(cursor.next(), block(i));
    EXPECT_EQ(cursor.next(), std::nullopt);
    for (uint32_t doc = 0; doc < 3 * c.blocks; ++doc) ASSERT_EQ(index.seek(doc), block(doc / 3)) << doc;
    EXPECT_EQ(index.seek(3 * c.blocks), std::nullopt);
    EXPECT_EQ(index.seek(UINT32_MAX), std::nullopt);
  }
}

TEST(SkipIndexTest, CheckpointsMustFollowEachOther) {
  SkipIndexBuilder builder;
  builder.insert(block(0));
  EXPECT_DEATH(builder.insert(block(2)), "assertion failed: checkpoint.follows\\(prev_checkpoint\\)");
  EXPECT_DEATH(builder.insert({3, 6, 101, 200}), "assertion failed: checkpoint.follows\\(prev_checkpoint\\)");
}

TEST(SkipIndexTest, DamagedLayerListIsRefused) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},                  // no count
      {0x02},              // count without its end bit
      {0x82, 0x85},        // second layer end missing
      {0x81, 0x85, 0x81},  // layer ends beyond the bytes
      {0x82, 0x83, 0x81, 0x80, 0x80, 0x80},  // layer ends go backwards
      {0xFF, 0xFF, 0xFF, 0xFF, 0x8F},         // huge count, nothing after it
  };
  for (const auto& bytes : cases) {
    auto index = SkipIndex::open(OwnedBytes::from_vec(bytes));
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().kind(), IoErrorKind::InvalidData);
  }
}

TEST(SkipIndexTest, UndecodableCheckpointBlocksEndTheWalkWithoutFindingAnything) {
  // One layer of 4 bytes: a block that claims 5 checkpoints but holds one.
  const SkipIndex index = open({0x81, 0x86, 0x85, 0x80, 0x80, 0x83, 0x8A, 0x83});
  EXPECT_EQ(index.checkpoints().next(), std::nullopt);
  EXPECT_EQ(index.seek(0), std::nullopt);
  // A block of zero checkpoints.
  EXPECT_EQ(open({0x81, 0x83, 0x80, 0x80, 0x80}).seek(0), std::nullopt);
  // A document range past the 32-bit document ids.
  EXPECT_EQ(open({0x81, 0x89, 0x81, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x9F, 0x81}).seek(0), std::nullopt);
}

}  // namespace
}  // namespace korvane
