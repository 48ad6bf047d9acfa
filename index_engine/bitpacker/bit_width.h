// The packed stream of unsigned 64-bit values that bit-packed columns use:
// value j of a stream of width w takes stream bits j·w to (j + 1)·w − 1,
// least significant bit first; stream bit p is bit p mod 64 of the p div 64-th
// little-endian 64-bit word. Width 0 stores nothing (every value is 0).
//
// Widths are 0 to 56 or 64 (`bits_needed`), so at widths up to 56 a value lies
// inside the 8 bytes starting at the byte of its first bit, and at width 64
// every value starts on a byte boundary: one unaligned 8-byte load reads any
// value.
#pragma once

#include <bit>
#include <cstdint>

#include "index_engine/common/little_endian.h"

namespace korvane {

// The width a stream needs for values 0 to `span`: 0 for 0, else the bit
// length of `span`, but 64 for anything above 56 bits.
constexpr uint8_t bits_needed(uint64_t span) {
  if (span == 0) return 0;
  const int width = 64 - std::countl_zero(span);
  return width > 56 ? 64 : static_cast<uint8_t>(width);
}

// All ones in the low `width` bits (width 0 to 64).
constexpr uint64_t width_mask(uint8_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// The value of width `width` (1 to 64, mask `mask`) at stream bit `bit` of
// `stream`; the caller guarantees 8 readable bytes at byte bit div 8.
inline uint64_t read_packed(const uint8_t* stream, uint64_t bit, uint64_t mask) {
  return (load_u64_le(stream + (bit >> 3)) >> (bit & 7)) & mask;
}

}  // namespace korvane
