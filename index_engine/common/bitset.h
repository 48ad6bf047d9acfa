// Sets of document numbers of one segment, one bit per number.
//
// `BitSet` is the mutable in-memory set (deletions, range-query results): bit
// v mod 64 of word v div 64 stands for number v, for v below `max_value`;
// bits from `max_value` to the end of the last word stay 0, and `len` is
// always the exact number of set bits.
//
// `BitSetView` reads the serialised form — u32 little-endian `max_value`,
// then ceil(max_value / 64) little-endian u64 words — in place over
// `OwnedBytes`, without copying: number v is bit v mod 8 of byte v div 8 of
// the words. Opening checks the shape of the bytes and reports damage as
// `DataCorruption`. Views are immutable and shared between threads.
//
// Positions past the words are a caller's programming fault and stop the
// process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/common/writer.h"

namespace korvane {

class BitSet {
 public:
  static BitSet with_max_value(uint32_t max_value);
  static BitSet new_all_set(uint32_t max_value);

  void insert(uint32_t value);
  void remove(uint32_t value);
  bool contains(uint32_t value) const;

  uint64_t len() const { return len_; }
  uint32_t max_value() const { return max_value_; }
  size_t num_words() const { return words_.size(); }
  std::span<const uint64_t> words() const { return words_; }

  // ANDs this set with the little-endian words of a set of the same
  // `max_value` (such as a view's word bytes) and recounts.
  void and_in_place(std::span<const uint8_t> other_words);

  // The first word at or after `start` that is not 0; `start` may equal the
  // number of words (the answer is then none).
  std::optional<size_t> next_nonzero_word(size_t start) const;
  uint64_t word_at(size_t bucket) const;

  // Writes the serialised form, then flushes the writer; its error is
  // returned unchanged.
  IoResult<void> serialize(Writer& writer) const;
  // The serialised form, appended to `out`.
  void serialize_into(std::vector<uint8_t>& out) const;

  bool operator==(const BitSet&) const = default;

 private:
  BitSet(std::vector<uint64_t> words, uint64_t len, uint32_t max_value)
      : words_(std::move(words)), len_(len), max_value_(max_value) {}

  std::vector<uint64_t> words_;
  uint64_t len_;
  uint32_t max_value_;
};

class BitSetView;

// The present values of a view in increasing order.
class BitSetViewIter {
 public:
  explicit BitSetViewIter(const BitSetView& view);
  std::optional<uint32_t> next();
  // Passes over the next n values without producing them.
  void skip(uint64_t n);

 private:
  bool load_next_word();

  const uint8_t* words_;
  size_t num_words_;
  uint32_t max_value_;
  size_t next_word_ = 0;  // index of the word after `current_`
  uint64_t current_ = 0;  // the unvisited bits of word next_word_ − 1
};

class BitSetView {
 public:
  // The serialised form; bytes shorter than 4, or whose word area is not a
  // whole number of words, fail with `DataCorruption`.
  static Result<BitSetView> open(OwnedBytes bytes);

  bool contains(uint32_t value) const;
  BitSetViewIter iter() const { return BitSetViewIter(*this); }
  // The number of set bits in the word area.
  uint64_t count_ones() const;

  uint32_t max_value() const { return max_value_; }
  // The word area.
  const OwnedBytes& data() const { return data_; }

 private:
  BitSetView(OwnedBytes data, uint32_t max_value) : data_(std::move(data)), max_value_(max_value) {}
  friend BitSetView and_bitset_views(const BitSetView& a, const BitSetView& b);

  OwnedBytes data_;
  uint32_t max_value_;
};

// The view whose words are the AND of a's and b's, in a new byte vector. Both
// must have the same `max_value` and word area length (a broken caller stops
// the process).
BitSetView and_bitset_views(const BitSetView& a, const BitSetView& b);

}  // namespace korvane
