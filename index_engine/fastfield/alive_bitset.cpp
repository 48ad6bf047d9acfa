/*
 * Builds an `AliveBitSet` from stored bytes, from an in-memory `BitSet` or from two existing sets.
 * Stored bytes pass a length test and then a test for bits past the end before the constructor
 * counts the set bits. The in-memory route serialises and reads back, so both share one
 * representation.
 */
#include "index_engine/fastfield/alive_bitset.h"

#include <string>
#include <vector>

#include "index_engine/common/fatal.h"

namespace korvane {

Result<AliveBitSet> AliveBitSet::open(OwnedBytes bytes) {
  auto view = BitSetView::open(std::move(bytes));
  if (!view) return std::unexpected(view.error());
  const uint64_t max_doc = view->max_value();
  const uint64_t words = (max_doc + 63) / 64;
  // Has to precede the bit test, which indexes bytes of the last word.
  if (view->data().len() != words * 8) {
    return std::unexpected(DataCorruption::comment_only("alive bit set for " + std::to_string(max_doc) +
                                                        " documents holds " + std::to_string(view->data().len() / 8) +
                                                        " words, not " + std::to_string(words)));
  }
  if (max_doc % 64 != 0) {
    // The bytes of the last word from the one holding max_doc on.
    const OwnedBytes& data = view->data();
    // With max_doc 70 there are 16 bytes: byte 8 shifted right by 6 drops documents 64 to 69, and
    // bytes 9 to 15 must be 0. A stray bit would inflate the alive count.
    const size_t first = max_doc / 8;
    const uint8_t partial = static_cast<uint8_t>(data[first] >> (max_doc % 8));
    bool stray = partial != 0;
    for (size_t i = first + 1; i < data.len(); ++i) stray = stray || data[i] != 0;
    if (stray) {
      return std::unexpected(DataCorruption::comment_only("alive bit set marks documents at or past its max_doc " +
                                                          std::to_string(max_doc)));
    }
  }
  return AliveBitSet(std::move(*view));
}

AliveBitSet AliveBitSet::from_bitset(const BitSet& alive) {
  std::vector<uint8_t> bytes;
  alive.serialize_into(bytes);
  auto view = BitSetView::open(OwnedBytes::from_vec(std::move(bytes)));
  check(view.has_value(), "assertion failed: a serialised bit set reads back");
  return AliveBitSet(std::move(*view));
}

AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b) {
  return AliveBitSet(and_bitset_views(a.bitset(), b.bitset()));
}

}  // namespace korvane
