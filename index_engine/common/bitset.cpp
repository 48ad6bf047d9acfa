/*
 * Implements bit sets in two forms: a mutable one held as 64-bit words and a read-only view over
 * serialised bytes. Serialising writes max_value and then the words, and opening checks that
 * shape, so the iterator can load whole words without checks of its own. The mutable set keeps its
 * length in step with its changes, while a view counts its bits by scanning when asked.
 */
#include "index_engine/common/bitset.h"

#include <bit>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"

namespace korvane {
namespace {

// Word i of a little-endian word area.
uint64_t load_word(const uint8_t* area, size_t i) { return load_u64_le(area + 8 * i); }

// Rounds up to whole words: 0 gives 0, 64 gives 1 and 65 gives 2. Where size_t has 64 bits,
// widening before the addition keeps values near the top of uint32_t from wrapping.
size_t words_for(uint32_t max_value) { return (static_cast<size_t>(max_value) + 63) / 64; }

uint64_t popcount_le_words(std::span<const uint8_t> bytes) {
  uint64_t count = 0;
  for (size_t i = 0; i < bytes.size() / 8; ++i) count += std::popcount(load_word(bytes.data(), i));
  return count;
}

}  // namespace

// ---- BitSet ----

BitSet BitSet::with_max_value(uint32_t max_value) {
  return BitSet(std::vector<uint64_t>(words_for(max_value), 0), 0, max_value);
}

BitSet BitSet::new_all_set(uint32_t max_value) {
  std::vector<uint64_t> words(words_for(max_value), ~uint64_t{0});
  // Clears the bits past max_value in the last word: for 70 it becomes (1 << 6) - 1, so its bits 0
  // to 5 stand for 64 to 69. A multiple of 64 fills its last word, and 0 has no word to touch.
  if (max_value % 64 != 0) words.back() = (uint64_t{1} << (max_value % 64)) - 1;
  return BitSet(std::move(words), max_value, max_value);
}

void BitSet::insert(uint32_t value) {
  check(value / 64 < words_.size(), "assertion failed: value < self.max_value()");
  uint64_t& word = words_[value / 64];
  const uint64_t bit = uint64_t{1} << (value % 64);
  // Only a bit that was clear raises the count, so inserting a present value again leaves len_
  // exact.
  if ((word & bit) == 0) ++len_;
  word |= bit;
}

void BitSet::remove(uint32_t value) {
  check(value / 64 < words_.size(), "assertion failed: value < self.max_value()");
  uint64_t& word = words_[value / 64];
  const uint64_t bit = uint64_t{1} << (value % 64);
  if ((word & bit) != 0) --len_;
  word &= ~bit;
}

bool BitSet::contains(uint32_t value) const {
  check(value / 64 < words_.size(), "assertion failed: value < self.max_value()");
  return (words_[value / 64] >> (value % 64) & 1) != 0;
}

void BitSet::and_in_place(std::span<const uint8_t> other_words) {
  check(other_words.size() == 8 * words_.size(), "assertion failed: both bit sets have the same max_value");
  // ANDing drops an unknown number of bits, so the count is rebuilt in the same pass. No bit past
  // max_value can appear, since AND sets none.
  uint64_t len = 0;
  for (size_t i = 0; i < words_.size(); ++i) {
    words_[i] &= load_word(other_words.data(), i);
    len += std::popcount(words_[i]);
  }
  len_ = len;
}

std::optional<size_t> BitSet::next_nonzero_word(size_t start) const {
  check(start <= words_.size(), "assertion failed: start <= self.num_words()");
  for (size_t i = start; i < words_.size(); ++i) {
    if (words_[i] != 0) return i;
  }
  return std::nullopt;
}

uint64_t BitSet::word_at(size_t bucket) const {
  check(bucket < words_.size(), "assertion failed: bucket < self.num_words()");
  return words_[bucket];
}

void BitSet::serialize_into(std::vector<uint8_t>& out) const {
  out.reserve(out.size() + 4 + 8 * words_.size());
  write_u32_le(max_value_, out);
  for (uint64_t word : words_) write_u64_le(word, out);
}

IoResult<void> BitSet::serialize(Writer& writer) const {
  std::vector<uint8_t> bytes;
  serialize_into(bytes);
  if (auto written = writer.write_all(bytes); !written) return written;
  return writer.flush();
}

// ---- BitSetView ----

Result<BitSetView> BitSetView::open(OwnedBytes bytes) {
  if (bytes.len() < 4) {
    return std::unexpected(DataCorruption::comment_only(
        "bit set of " + std::to_string(bytes.len()) + " bytes is shorter than its 4-byte header"));
  }
  auto [header, data] = bytes.split(4);
  const uint32_t max_value = load_u32_le(header.data());
  // Whole words are required first, so the division by 8 in the next check is exact. Surplus words
  // are accepted; only too few are an error.
  if (data.len() % 8 != 0) {
    return std::unexpected(DataCorruption::comment_only("bit set word area of " + std::to_string(data.len()) +
                                                        " bytes is not a whole number of 64-bit words"));
  }
  if (data.len() / 8 < words_for(max_value)) {
    return std::unexpected(DataCorruption::comment_only(
        "bit set for " + std::to_string(max_value) + " values holds only " + std::to_string(data.len() / 8) + " words"));
  }
  return BitSetView(std::move(data), max_value);
}

bool BitSetView::contains(uint32_t value) const {
  check(value / 8 < data_.len(), "assertion failed: value within the bit set's words");
  return (data_[value / 8] >> (value % 8) & 1) != 0;
}

uint64_t BitSetView::count_ones() const { return popcount_le_words(data_.as_slice()); }

BitSetView and_bitset_views(const BitSetView& a, const BitSetView& b) {
  check(a.max_value() == b.max_value() && a.data().len() == b.data().len(),
        "assertion failed: both bit sets have the same max_value");
  std::vector<uint8_t> words(a.data().len());
  for (size_t i = 0; i < words.size(); ++i) words[i] = a.data()[i] & b.data()[i];
  return BitSetView(OwnedBytes::from_vec(std::move(words)), a.max_value());
}

// ---- BitSetViewIter ----

BitSetViewIter::BitSetViewIter(const BitSetView& view)
    : words_(view.data().data()), num_words_(view.data().len() / 8), max_value_(view.max_value()) {}

bool BitSetViewIter::load_next_word() {
  if (next_word_ >= num_words_) return false;
  current_ = load_word(words_, next_word_);
  ++next_word_;
  return true;
}

std::optional<uint32_t> BitSetViewIter::next() {
  while (current_ == 0) {
    if (!load_next_word()) return std::nullopt;
  }
  // next_word_ is already one past the loaded word, hence the - 1: with next_word_ at 2 and the
  // lowest set bit at 3, the value is 64 * 1 + 3 = 67.
  const uint64_t value = 64 * (next_word_ - 1) + static_cast<uint64_t>(std::countr_zero(current_));
  current_ &= current_ - 1;
  if (value >= max_value_) {
    // Bits past max_value can only be left in the last words; none of them
    // is a value.
    current_ = 0;
    next_word_ = num_words_;
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

void BitSetViewIter::skip(uint64_t n) {
  // Whole words are passed by their bit count: to skip 5 with 3 bits left here and 4 in the next
  // word, the 3 are dropped at once and the 2 lowest of the next word are cleared.
  while (n > 0) {
    const auto ones = static_cast<uint64_t>(std::popcount(current_));
    if (ones > n) {
      for (; n > 0; --n) current_ &= current_ - 1;
      return;
    }
    n -= ones;
    current_ = 0;
    if (!load_next_word()) return;
  }
}

}  // namespace korvane
