// `TermInfo`: what the term dictionary stores for each term of a field, its
// document frequency and the byte ranges of its postings and positions, and
// its fixed 28-byte form: doc freq u32, postings start u64, postings length
// u32, positions start u64, positions length u32, all little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/vint.h"

namespace korvane {

// A term's position in its field's byte-wise sorted term list, from 0.
using TermOrdinal = uint64_t;

// Bytes [start, end) of a file part.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t len() const { return end - start; }
  bool operator==(const ByteRange&) const = default;
};

struct TermInfo {
  static constexpr size_t kSerializedSize = 28;

  uint32_t doc_freq = 0;
  ByteRange postings_range;
  ByteRange positions_range;

  // Appends the 28-byte form. A range longer than 2^32 - 1 bytes cannot be
  // stored and stops the process.
  void serialize(std::vector<uint8_t>& out) const;
  // Reads the 28-byte form; fewer bytes fail with UnexpectedEof.
  static IoResult<TermInfo> deserialize(ByteCursor& cursor);

  bool operator==(const TermInfo&) const = default;
};

}  // namespace korvane
