/*
 * Checks that the set of alive documents survives the trip through its serialised form. A helper
 * removes the deleted documents from a full BitSet and serialises it into memory, and AliveBitSet
 * then opens those bytes. The tests compare counts and single documents, intersect two sets, and
 * damage the bytes to see that opening reports an error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "index_engine/common/vint.h"
#include "index_engine/fastfield/alive_bitset.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// The `.del` body the delete application writes: the alive documents'
// `BitSet`, serialised.
std::vector<uint8_t> del_file(uint32_t max_doc, const std::vector<uint32_t>& deleted) {
  BitSet alive = BitSet::new_all_set(max_doc);
  for (uint32_t doc : deleted) alive.remove(doc);
  auto log = std::make_shared<testing::WriterLog>();
  testing::MemoryWriter writer(log);
  EXPECT_TRUE(alive.serialize(writer));
  return log->bytes;
}

TEST(AliveBitSetTest, DelFileWordsAndAliveCounts) {
  struct Case {
    uint32_t max_doc;
    std::vector<uint32_t> deleted;
    size_t words;
    uint32_t alive;
  };
  // The body is a 4-byte document count and then 8-byte words, one for every 64 documents or part
  // of them. So 64 documents take 1 word and 12 bytes, 65 take 2 words and 20 bytes, and 0 take
  // only the count.
  const std::vector<Case> cases = {
      {0, {}, 0, 0},
      {64, {0, 63}, 1, 62},
      {65, {3}, 2, 64},
      {65, {64}, 2, 64},
      {200, {1, 2, 199}, 4, 197},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = del_file(c.max_doc, c.deleted);
    ASSERT_EQ(bytes.size(), 4 + 8 * c.words) << c.max_doc;
    EXPECT_EQ(load_u32_le(bytes.data()), c.max_doc);
    const auto alive = AliveBitSet::open(OwnedBytes::from_vec(bytes));
    ASSERT_TRUE(alive.has_value()) << alive.error().display();
    EXPECT_EQ(alive->num_alive_docs(), c.alive) << c.max_doc;
    EXPECT_EQ(alive->max_doc(), c.max_doc);
    for (uint32_t doc = 0; doc < c.max_doc; ++doc) {
      const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), doc) != c.deleted.end();
      EXPECT_EQ(alive->is_alive(doc), !deleted) << doc;
    }
  }
  // 65 documents: the second word uses only its bit 0.
  const std::vector<uint8_t> bytes = del_file(65, {});
  // Offset 12 skips the count and the first word. Document 64 is bit 64 - 64 = 0 of the second
  // word, and the unused bits above it must be zero.
  EXPECT_EQ(load_u64_le(bytes.data() + 12), 1u);
}

TEST(AliveBitSetTest, IntersectionKeepsDocumentsAliveInBoth) {
  const auto a = AliveBitSet::open(OwnedBytes::from_vec(del_file(70, {1, 65})));
  const auto b = AliveBitSet::open(OwnedBytes::from_vec(del_file(70, {2, 65, 69})));
  const auto all = AliveBitSet::open(OwnedBytes::from_vec(del_file(70, {})));
  ASSERT_TRUE(a && b && all);

  // Intersecting with a set that has no deletions must give back the same words, not just the same
  // count.
  const AliveBitSet same = intersect_alive_bitsets(*a, *all);
  EXPECT_EQ(same.num_alive_docs(), a->num_alive_docs());
  EXPECT_EQ(same.bitset().data().as_slice().size(), a->bitset().data().len());
  EXPECT_TRUE(std::equal(same.bitset().data().as_slice().begin(), same.bitset().data().as_slice().end(),
                         a->bitset().data().as_slice().begin()));

  const AliveBitSet both = intersect_alive_bitsets(*a, *b);
  // The deletions are united: {1, 65} and {2, 65, 69} give four dead documents, as 65 counts once,
  // and 70 - 4 = 66.
  EXPECT_EQ(both.num_alive_docs(), 66u);
  std::vector<uint32_t> dead;
  for (uint32_t doc = 0; doc < 70; ++doc) {
    if (!both.is_alive(doc)) dead.push_back(doc);
  }
  EXPECT_EQ(dead, (std::vector<uint32_t>{1, 2, 65, 69}));

  BitSet alive = BitSet::new_all_set(70);
  alive.remove(1);
  alive.remove(65);
  EXPECT_EQ(AliveBitSet::from_bitset(alive).num_alive_docs(), a->num_alive_docs());
}

TEST(AliveBitSetTest, DamagedDelFilesAreDataCorruption) {
  std::vector<uint8_t> extra_word = del_file(64, {});
  // Eight zero bytes add a second word, while 64 documents allow only one.
  extra_word.insert(extra_word.end(), 8, 0);
  std::vector<uint8_t> stray_bit = del_file(65, {});
  // Byte 12 is the lowest byte of the second word, and 0x02 sets its bit 1, which stands for
  // document 64 + 1.
  stray_bit[4 + 8] |= 0x02;  // document 65 of a 65-document segment
  std::vector<uint8_t> cut = del_file(65, {});
  cut.pop_back();
  const std::vector<std::vector<uint8_t>> cases = {{1, 2, 3}, cut, extra_word, stray_bit, del_file(65, {}) };
  // The last case is undamaged and left out of the loop; it must open, which shows that the errors
  // come from the damage.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    const auto alive = AliveBitSet::open(OwnedBytes::from_vec(cases[i]));
    ASSERT_FALSE(alive.has_value()) << i;
    EXPECT_EQ(alive.error().kind(), ErrorKind::DataCorruption) << i;
  }
  EXPECT_TRUE(AliveBitSet::open(OwnedBytes::from_vec(cases.back())).has_value());
}

}  // namespace
}  // namespace korvane
