/*
 * Checks a bit set of fixed range and the read-only view over its serialised bytes. Value v is bit
 * v mod 64 of word v div 64; the serialised form is a 4-byte little-endian max_value followed by
 * the words, 8 little-endian bytes each. Most view tests build a set, serialise it and open the
 * result, so they cover writing and reading together. The others feed in handmade bytes.
 */
#include "index_engine/common/bitset.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// Works on its own copy of the iterator and drains it up to the first empty result.
std::vector<uint32_t> collect(BitSetViewIter it) {
  std::vector<uint32_t> values;
  while (auto v = it.next()) values.push_back(*v);
  return values;
}

// The view owns a separate serialised copy, so later changes to the set do not show in it.
BitSetView view_of(const BitSet& set) {
  std::vector<uint8_t> bytes;
  set.serialize_into(bytes);
  return *BitSetView::open(OwnedBytes::from_vec(std::move(bytes)));
}

// Writes the serialised form by hand, so that tests can give words that do not fit max_value.
std::vector<uint8_t> header_and_words(uint32_t max_value, std::vector<uint64_t> words) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(max_value >> (8 * i)));
  for (uint64_t w : words) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

TEST(BitSetTest, AllSet) {
  struct Case {
    uint32_t max_value;
    std::vector<uint64_t> words;
  };
  // Bits from max_value upward stay clear in the last word: 130 is two full words and 2 bits,
  // hence 3. Set bits beyond the range would spoil the counts.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {64, {~uint64_t{0}}},
      {65, {~uint64_t{0}, 1}},
      {130, {~uint64_t{0}, ~uint64_t{0}, 3}},
  };
  for (const Case& c : cases) {
    const BitSet set = BitSet::new_all_set(c.max_value);
    EXPECT_EQ(std::vector<uint64_t>(set.words().begin(), set.words().end()), c.words) << c.max_value;
    EXPECT_EQ(set.len(), c.max_value);
    EXPECT_EQ(view_of(set).count_ones(), c.max_value);
  }
}

TEST(BitSetTest, InsertAndRemoveKeepTheCountExact) {
  BitSet set = BitSet::with_max_value(100);
  EXPECT_EQ(set.num_words(), 2u);
  set.insert(3);
  // Inserting a value twice must not count it twice, just as removing the absent 50 below must not
  // lower the count.
  set.insert(3);
  set.insert(99);
  EXPECT_EQ(set.len(), 2u);
  set.remove(50);
  EXPECT_EQ(set.len(), 2u);
  set.remove(3);
  EXPECT_EQ(set.len(), 1u);
  EXPECT_FALSE(set.contains(3));
  EXPECT_TRUE(set.contains(99));
}

TEST(BitSetTest, SerialisedForm) {
  BitSet set = BitSet::with_max_value(10);
  set.insert(0);
  set.insert(9);
  std::vector<uint8_t> bytes;
  set.serialize_into(bytes);
  // 0x0A is max_value 10. Value 0 is bit 0 of the first word byte and value 9 is bit 1 of the
  // second, giving 0x01 and 0x02; ten values still take a whole word.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0A, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0}));

  auto log = std::make_shared<testing::WriterLog>();
  testing::MemoryWriter writer(log);
  ASSERT_TRUE(set.serialize(writer));
  EXPECT_EQ(log->bytes, bytes);
  EXPECT_EQ(log->calls.back(), "flush");
}

TEST(BitSetTest, WalkingWords) {
  BitSet set = BitSet::with_max_value(64 * 5);
  // 130 = 2 * 64 + 2, so the value is bit 2 of word 2.
  set.insert(130);
  EXPECT_EQ(set.next_nonzero_word(0), 2u);
  // The start word itself is included in the search.
  EXPECT_EQ(set.next_nonzero_word(2), 2u);
  EXPECT_EQ(set.next_nonzero_word(3), std::nullopt);
  // A start equal to the number of words is allowed and finds nothing; one further stops the
  // program, as the death test shows.
  EXPECT_EQ(set.next_nonzero_word(5), std::nullopt);
  EXPECT_EQ(set.word_at(2), uint64_t{1} << 2);
}

TEST(BitSetTest, AndInPlaceRecounts) {
  BitSet a = BitSet::new_all_set(70);
  BitSet b = BitSet::with_max_value(70);
  for (uint32_t v : {1u, 64u, 69u}) b.insert(v);
  // Leaves 69 values in `a`. Of 1, 64 and 69 in `b`, 64 is now absent from `a`, so the
  // intersection has 2 and the count must be worked out anew.
  a.remove(64);
  a.and_in_place(view_of(b).data().as_slice());
  EXPECT_EQ(a.len(), 2u);
  EXPECT_TRUE(a.contains(1));
  EXPECT_FALSE(a.contains(64));
  EXPECT_TRUE(a.contains(69));
}

TEST(BitSetViewTest, ViewAgreesWithTheSet) {
  std::mt19937 rng(4);
  BitSet set = BitSet::with_max_value(1000);
  std::set<uint32_t> expected;
  for (int i = 0; i < 300; ++i) {
    const uint32_t v = rng() % 1000;
    set.insert(v);
    expected.insert(v);
  }
  const BitSetView view = view_of(set);
  EXPECT_EQ(view.max_value(), 1000u);
  // Draws may repeat, so the expected count is that of the distinct values, not 300.
  EXPECT_EQ(view.count_ones(), expected.size());
  for (uint32_t v = 0; v < 1000; ++v) ASSERT_EQ(view.contains(v), expected.count(v) == 1) << v;
  EXPECT_EQ(collect(view.iter()), std::vector<uint32_t>(expected.begin(), expected.end()));

  // Skipping passes over exactly n values, across word boundaries.
  const std::vector<uint32_t> all(expected.begin(), expected.end());
  // The last two cases leave exactly one value and none.
  for (uint64_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{64}, size_t{150}, all.size() - 1, all.size()}) {
    BitSetViewIter it = view.iter();
    it.skip(n);
    EXPECT_EQ(collect(it), std::vector<uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(n), all.end())) << n;
  }
  BitSetViewIter past = view.iter();
  // Skipping more values than there are simply ends the iteration.
  past.skip(10'000);
  EXPECT_EQ(past.next(), std::nullopt);
}

TEST(BitSetViewTest, BitsPastMaxValueAreNotValues) {
  // Bits 0, 2, 4, 5, 6 and 7 are set, but max_value 3 admits only 0 to 2. Opening accepts the
  // stray bits and iteration leaves them out.
  const auto view = BitSetView::open(OwnedBytes::from_vec(header_and_words(3, {0b1111'0101})));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(collect(view->iter()), (std::vector<uint32_t>{0, 2}));
}

TEST(BitSetViewTest, IntersectionOfViews) {
  BitSet a = BitSet::with_max_value(200);
  BitSet b = BitSet::new_all_set(200);
  // 63 and 64 lie on either side of a word boundary, and 199 is the last possible value.
  for (uint32_t v : {0u, 63u, 64u, 199u}) a.insert(v);
  b.remove(63);
  const BitSetView both = and_bitset_views(view_of(a), view_of(b));
  EXPECT_EQ(both.max_value(), 200u);
  EXPECT_EQ(collect(both.iter()), (std::vector<uint32_t>{0, 64, 199}));
  EXPECT_EQ(both.count_ones(), 3u);
}

TEST(BitSetViewTest, DamagedBytesAreDataCorruption) {
  // Opening needs a full 4-byte header and a word area that matches max_value. The last entry
  // claims 2^32 - 1 values, which would take 67,108,864 words, and brings three.
  const std::vector<std::vector<uint8_t>> damaged = {
      {},
      {1, 0, 0},
      {1, 0, 0, 0, 0xFF},                          // word area not a whole word
      header_and_words(65, {~uint64_t{0}}),        // 65 values need 2 words
      header_and_words(0xFFFFFFFF, {1, 2, 3}),
  };
  for (const auto& bytes : damaged) {
    const auto view = BitSetView::open(OwnedBytes::from_vec(bytes));
    ASSERT_FALSE(view.has_value()) << bytes.size();
    EXPECT_EQ(view.error().kind(), ErrorKind::DataCorruption);
  }
  // A header alone is valid when max_value is 0, since no words are needed.
  const auto empty = BitSetView::open(OwnedBytes::from_vec({0, 0, 0, 0}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->iter().next(), std::nullopt);
}

TEST(BitSetDeathTest, PositionsPastTheWordsStop) {
  BitSet set = BitSet::with_max_value(64);
  // max_value is exclusive, so with 64 the last value is 63.
  EXPECT_DEATH(set.insert(64), "max_value");
  EXPECT_DEATH(set.word_at(1), "bucket < self.num_words");
  EXPECT_DEATH(set.next_nonzero_word(2), "start <= self.num_words");
  const BitSetView view = view_of(set);
  EXPECT_DEATH(view.contains(64), "within the bit set's words");
  // 63 and 64 values both take one word, so comparing word counts would not notice this
  // difference.
  EXPECT_DEATH(and_bitset_views(view, view_of(BitSet::with_max_value(63))), "same max_value");
}

}  // namespace
}  // namespace korvane
