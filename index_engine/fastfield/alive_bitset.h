// `AliveBitSet`: which documents of a segment are still alive after
// deletions, read in place from the segment's `.del` file:
//
//   u32 LE max_doc, then ceil(max_doc / 64) u64 LE words; bit d mod 64 of
//   word d div 64 (bit d mod 8 of byte d div 8) is set while document d is
//   alive; bits from max_doc on are 0.
//
// The delete application writes the file with `BitSet::serialize` of the
// alive documents. Immutable and shared between threads.
#pragma once

#include <cstdint>

#include "index_engine/common/bitset.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"

namespace korvane {

class AliveBitSet {
 public:
  // The `.del` file's body. Fewer than 4 bytes, a word area that is not
  // exactly the words max_doc needs, or a set bit at or past max_doc is
  // `DataCorruption`.
  static Result<AliveBitSet> open(OwnedBytes bytes);
  // The set of the alive documents of a `BitSet` (a copy of its words).
  static AliveBitSet from_bitset(const BitSet& alive);

  // `doc` must be below `max_doc()` (a broken caller otherwise).
  bool is_alive(uint32_t doc) const { return bitset_.contains(doc); }
  bool is_deleted(uint32_t doc) const { return !is_alive(doc); }
  uint32_t num_alive_docs() const { return num_alive_docs_; }
  uint32_t max_doc() const { return bitset_.max_value(); }
  // The alive documents in increasing order.
  BitSetViewIter iter_alive() const { return bitset_.iter(); }
  const BitSetView& bitset() const { return bitset_; }

 private:
  explicit AliveBitSet(BitSetView bitset)
      : bitset_(std::move(bitset)), num_alive_docs_(static_cast<uint32_t>(bitset_.count_ones())) {}
  friend AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b);

  BitSetView bitset_;
  uint32_t num_alive_docs_;
};

// The documents alive in both; both must cover the same max_doc (a broken
// caller otherwise).
AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b);

}  // namespace korvane
