// The `LinearInterpol` fast-field codec (id 2): every value is stored as its
// deviation from one straight line through the first and the last value,
// made non-negative by a common offset, at the width the largest deviation
// needs. Suits columns that rise roughly evenly.
//
// Data: the closed packed stream of deviations, then seven u64 little-endian
// numbers: deviation_span, offset, first_value, last_value, value_count,
// min_value, max_value. The line is recomputed by the reader exactly as the
// writer computed it (single precision, saturating conversions).
#pragma once

#include <cstdint>

#include "index_engine/bitpacker/bit_pack_reader.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/common/writer.h"
#include "index_engine/fastfield_codecs/column.h"

namespace korvane {

struct LinearInterpol {
  // Writes the codec data of a column of at least one value. `min_value` >
  // `max_value` is a broken caller and stops the process.
  static IoResult<void> serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values);
};

struct LinearInterpolCodec {
  // Estimated bits per value divided by 64, from 20 sampled positions of a
  // column of at least one value; lower is better.
  static float estimate(const ColumnValues& values, const ColumnStats& stats);
};

class LinearInterpolReader {
 public:
  // The codec data (after the id byte). Data shorter than its footer, or a
  // packed stream too short for its value count, is `DataCorruption`.
  static Result<LinearInterpolReader> open(OwnedBytes bytes);

  // `position` must be below `num_vals()` (a broken caller otherwise).
  uint64_t get(uint64_t position) const;
  uint64_t min_value() const { return min_value_; }
  uint64_t max_value() const { return max_value_; }
  // The value count stored with the column.
  uint64_t num_vals() const { return num_vals_; }

 private:
  LinearInterpolReader() = default;

  BitPackReader packed_;
  uint64_t offset_ = 0;
  uint64_t first_value_ = 0;
  uint64_t min_value_ = 0;
  uint64_t max_value_ = 0;
  uint64_t num_vals_ = 0;
  float slope_ = 0.0f;
};

}  // namespace korvane
