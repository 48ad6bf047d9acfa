/*
 * Tests the store that maps a term's ordinal to its TermInfo, both by writing and reading back and
 * by checking the bytes. The layout they rely on is a 16-byte header (length of the block metas,
 * number of terms), one 39-byte meta per block of 256 terms, then bit-packed entries. A block's
 * first term sits whole in its meta, and the others are packed relative to it. Many tests patch
 * bytes at offsets worked out from this layout, so a format change breaks them together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "index_engine/fst/vec_writer.h"
#include "index_engine/termdict/term_info_store.h"

namespace korvane {
namespace {

// Bytes in an allocation of exactly their size, so that the sanitizers see
// any read past them.
OwnedBytes exact_bytes(const std::vector<uint8_t>& bytes) {
  std::shared_ptr<uint8_t[]> owner(new uint8_t[bytes.size()]);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(owner.get(), bytes.data(), bytes.size());
  return OwnedBytes::with_owner(owner, {owner.get(), bytes.size()});
}

// Contiguous term infos, as the postings serializer writes them.
std::vector<TermInfo> contiguous_infos(size_t n, bool with_positions, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<TermInfo> infos;
  // Starting at 1000 gives the first block a non-zero reference offset, so a reader that forgot to
  // add the reference would fail.
  uint64_t postings = 1000;
  uint64_t positions = 0;
  for (size_t i = 0; i < n; ++i) {
    TermInfo info;
    // Every seventh term draws from 1 to 100000, the others from 1 to 10, so a block needs a wide
    // doc_freq field for mostly small values. Range lengths may be 0.
    info.doc_freq = static_cast<uint32_t>(1 + rng() % (i % 7 == 0 ? 100000 : 10));
    const uint64_t postings_len = rng() % 5000;
    info.postings_range = {postings, postings + postings_len};
    postings += postings_len;
    if (with_positions) {
      const uint64_t positions_len = rng() % 300;
      info.positions_range = {positions, positions + positions_len};
      positions += positions_len;
    }
    infos.push_back(info);
  }
  return infos;
}

// Also checks that serialize() reports the number of bytes it wrote.
std::vector<uint8_t> write_info_store(const std::vector<TermInfo>& infos) {
  TermInfoStoreWriter writer;
  for (const TermInfo& info : infos) writer.write_term_info(info);
  VecWriter out;
  const uint64_t len = writer.serialize(out).value();
  EXPECT_EQ(len, out.bytes().size());
  return std::move(out).take();
}

TermInfoStore open_info_store(const std::vector<uint8_t>& bytes) {
  return TermInfoStore::open(exact_bytes(bytes)).value();
}

uint64_t u64_at(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, bytes.data() + at, 8);
  return v;
}

TEST(TermInfoTest, SerializedForm) {
  // The form is 28 bytes: doc_freq in 4, then for each range its start in 8 and its length, not
  // its end, in 4. Here 0x0105 - 0x0102 gives the 3, and the empty positions range gives 0.
  const TermInfo info{.doc_freq = 3, .postings_range = {0x0102, 0x0105}, .positions_range = {7, 7}};
  std::vector<uint8_t> bytes;
  info.serialize(bytes);
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 3, 0,
                                         0, 0, 7,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  ByteCursor cursor(bytes);
  EXPECT_EQ(TermInfo::deserialize(cursor).value(), info);
  EXPECT_TRUE(cursor.empty());

  // One byte short, so only the last field is cut.
  ByteCursor short_cursor(bytes.data(), 27);
  auto truncated = TermInfo::deserialize(short_cursor);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().kind(), IoErrorKind::UnexpectedEof);
}

// 256 terms fill one block; the 257th starts a second block whose packed
// part holds only its two trailing ends.
TEST(TermInfoStoreTest, BlockBoundaries) {
  for (size_t n : {1, 2, 255, 256, 257, 511, 512, 513, 1000}) {
    const std::vector<TermInfo> infos = contiguous_infos(n, true, n);
    const std::vector<uint8_t> bytes = write_info_store(infos);
    // Rounds up: 256 terms take one block and 257 take two, which makes the meta length 78.
    const size_t blocks = (n + 255) / 256;
    EXPECT_EQ(u64_at(bytes, 0), 39 * blocks) << n;
    EXPECT_EQ(u64_at(bytes, 8), n) << n;
    const TermInfoStore store = open_info_store(bytes);
    EXPECT_EQ(store.num_terms(), n);
    for (size_t ord = 0; ord < n; ++ord) ASSERT_EQ(store.get(ord).value(), infos[ord]) << n << " at " << ord;
  }
}

TEST(TermInfoStoreTest, LastBlockOfOneTerm) {
  const std::vector<TermInfo> infos = contiguous_infos(257, true, 3);
  const std::vector<uint8_t> bytes = write_info_store(infos);
  // The second meta: its entries are the two trailing ends of term 256.
  const TermInfoBlockMeta second = TermInfoBlockMeta::deserialize(bytes.data() + 16 + 39);
  EXPECT_EQ(second.ref_term_info, infos[256]);
  // The block's one term has its doc_freq in the meta, so no packed doc_freq needs any bits.
  EXPECT_EQ(second.doc_freq_nbits, 0);
  // 78 is the two metas. The block's offset counts from the first packed byte, so the difference
  // below is the size of the last block's packed part, its bits rounded up to whole bytes.
  const uint64_t packed_len = bytes.size() - 16 - 78;
  const uint64_t trailing_bits = second.postings_offset_nbits + second.positions_offset_nbits;
  EXPECT_EQ(packed_len - second.offset, (trailing_bits + 7) / 8);
}

// The first term of a block comes from its meta alone: a store whose packed
// bytes are gone still answers those ordinals.
TEST(TermInfoStoreTest, FirstTermOfABlockReadsOnlyTheMeta) {
  const std::vector<TermInfo> infos = contiguous_infos(600, true, 9);
  std::vector<uint8_t> bytes = write_info_store(infos);
  // 600 terms make three blocks; this keeps the header and their metas, 133 bytes in all.
  bytes.resize(16 + 3 * 39);
  const TermInfoStore store = open_info_store(bytes);
  for (size_t ord : {0, 256, 512}) EXPECT_EQ(store.get(ord).value(), infos[ord]) << ord;
  // Past the end the packed bytes read as 0: every offset is the reference.
  const TermInfo second = store.get(1).value();
  EXPECT_EQ(second.postings_range, (ByteRange{infos[0].postings_range.start, infos[0].postings_range.start}));
  EXPECT_EQ(second.doc_freq, 0u);
}

TEST(TermInfoStoreTest, FieldWithoutPositions) {
  const std::vector<TermInfo> infos = contiguous_infos(300, false, 5);
  const std::vector<uint8_t> bytes = write_info_store(infos);
  // With all positions at 0 the width is 0, so a field without positions spends no packed bits on
  // them.
  EXPECT_EQ(TermInfoBlockMeta::deserialize(bytes.data() + 16).positions_offset_nbits, 0);
  const TermInfoStore store = open_info_store(bytes);
  for (size_t ord = 0; ord < infos.size(); ++ord) {
    const TermInfo info = store.get(ord).value();
    ASSERT_EQ(info, infos[ord]);
    ASSERT_EQ(info.positions_range, (ByteRange{0, 0}));
  }
}

TEST(TermInfoStoreTest, EmptyStore) {
  const std::vector<uint8_t> bytes = write_info_store({});
  // Just the header, with both the meta length and the term count at 0.
  EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0));
  const TermInfoStore store = open_info_store(bytes);
  EXPECT_EQ(store.num_terms(), 0u);
  EXPECT_FALSE(store.get(0).has_value());
}

TEST(TermInfoStoreTest, DamagedStores) {
  // One byte less than the header.
  auto too_short = TermInfoStore::open(exact_bytes(std::vector<uint8_t>(15, 0)));
  ASSERT_FALSE(too_short.has_value());
  ASSERT_EQ(too_short.error().kind(), ErrorKind::IoError);
  EXPECT_EQ(too_short.error().io_error().message(), "failed to fill whole buffer");

  std::vector<uint8_t> bytes = write_info_store(contiguous_infos(300, true, 1));
  std::vector<uint8_t> long_metas = bytes;
  // The two low bytes of the meta length go from 78 to 65535, more than the store holds.
  long_metas[0] = 0xFF;
  long_metas[1] = 0xFF;
  auto metas_too_long = TermInfoStore::open(exact_bytes(long_metas));
  ASSERT_FALSE(metas_too_long.has_value());
  EXPECT_EQ(metas_too_long.error().kind(), ErrorKind::DataCorruption);

  const TermInfoStore store = open_info_store(bytes);
  // 300 is the first unused ordinal and 511 the last place in the second block. Both have a block
  // meta, so only the term count can refuse them. 512 would need a third block, and the last value
  // is the largest possible ordinal.
  for (uint64_t ord : {uint64_t{300}, uint64_t{511}, uint64_t{512}, ~uint64_t{0}}) {
    auto beyond = store.get(ord);
    ASSERT_FALSE(beyond.has_value()) << ord;
    EXPECT_EQ(beyond.error().data_corruption().comment, "Failed to deserialize terminfoblockmeta");
  }

  // More terms claimed than there are block metas.
  std::vector<uint8_t> more_terms = bytes;
  // Raises the second byte of the term count: 300 (0x012C) becomes 4140 (0x102C). Ordinal 4000
  // then passes the count, but its block, 15, has no meta.
  more_terms[9] = 0x10;
  EXPECT_FALSE(open_info_store(more_terms).get(4000).has_value());

  // A width above 56, or packed entries beyond the store.
  for (size_t at : {16 + 36, 16 + 37, 16 + 38}) {
    std::vector<uint8_t> wide = bytes;
    wide[at] = 57;
    EXPECT_FALSE(open_info_store(wide).get(1).has_value()) << at;
  }
  std::vector<uint8_t> far = bytes;
  far[16 + 39 + 7] = 0x01;  // offset of the second block
  // 257 is the second term of its block, so it needs the packed bytes; 256 would come from the
  // meta alone.
  EXPECT_FALSE(open_info_store(far).get(257).has_value());
}

}  // namespace
}  // namespace korvane
