// The numeric rules the interpolating codecs share. Writer and reader must
// compute every line bit for bit alike, so all of this is single-precision
// arithmetic in a fixed order (the library builds without contraction of
// multiply-adds), and every float-to-integer conversion saturates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/common/error.h"
#include "index_engine/fastfield_codecs/column.h"

namespace korvane {

// The slope of the line from `first` to `last` over `count` positions: 0 for
// fewer than 2, else (last − first) / (count − 1) in double precision,
// rounded to single precision.
inline float get_slope(uint64_t first, uint64_t last, uint64_t count) {
  if (count < 2) return 0.0f;
  return static_cast<float>((static_cast<double>(last) - static_cast<double>(first)) /
                            static_cast<double>(count - 1));
}

// A position as a float, rounded to nearest.
inline float position_to_f32(uint64_t position) { return static_cast<float>(position); }

// 0 for NaN and negatives, 2^64 − 1 from 2^64 on, else truncated.
inline uint64_t sat_u64(float x) {
  if (std::isnan(x) || x < 0.0f) return 0;
  if (x >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

// 0 for NaN, saturated at both ends of the signed range, else truncated.
inline int64_t sat_i64(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (x < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// Adds a signed amount to a value modulo 2^64 (a negative amount lowers it).
inline uint64_t add_signed(uint64_t value, int64_t amount) { return value + static_cast<uint64_t>(amount); }

// |a − b| of two unsigned values.
inline uint64_t abs_diff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The width the interpolation estimates expect: the largest distance between
// `line` and the column at 20 positions spread over the first `sampled`
// positions (k · (sampled / 100) · 5 for k = 0 to 19, in single precision),
// with a safety factor of 3.
template <class Line>
uint64_t estimated_width(const ColumnValues& values, uint64_t sampled, const Line& line) {
  const float step = position_to_f32(sampled) / 100.0f;
  uint64_t distance = 0;
  for (int k = 0; k < 20; ++k) {
    const uint64_t position = sat_u64((static_cast<float>(k) * step) * 5.0f);
    distance = std::max(distance, abs_diff(line(position), values.value_at(position)));
  }
  return bits_needed(sat_u64((position_to_f32(distance) * 1.5f) * 2.0f));
}

// How many whole values of width `num_bits` a closed packed stream of `len`
// bytes holds before its 7 closing zero bytes: none when the stream is
// shorter than those, every count at width 0. Streams whose last value leaves
// spare bits in its byte can hold a few more than were written; those read 0.
inline uint64_t closed_stream_capacity(uint64_t len, uint8_t num_bits) {
  if (len < 7) return 0;
  if (num_bits == 0) return std::numeric_limits<uint64_t>::max();
  const uint64_t data_bytes = len - 7;
  // 8 · data_bytes / num_bits without overflowing the product.
  return (data_bytes / num_bits) * 8 + ((data_bytes % num_bits) * 8) / num_bits;
}

// A line that wraps past 2^64 on one side of a column but not the other (its
// float slope overshooting values near 2^64) can leave a deviation wider
// than the width chosen from the deviations' span. Packed unmasked, it would
// spill into its neighbours and read back wrong, so the writer refuses the
// column instead.
inline IoResult<void> check_deviation_fits(uint64_t deviation, uint8_t num_bits) {
  if ((deviation & ~width_mask(num_bits)) == 0) return {};
  return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                 "column values wrap around 2^64 in a way this codec cannot store"));
}

}  // namespace korvane
