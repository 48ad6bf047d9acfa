// The `MultiLinearInterpol` fast-field codec (id 3): like `LinearInterpol`,
// but with one line per chunk of 512 positions, each chunk at its own width.
// Suits long columns whose slope changes.
//
// Data: each chunk's packed deviations, ended on a byte boundary, with no gap
// between chunks; 7 zero bytes; then the footer — value_count, min_value,
// max_value (u64 little-endian), the `VInt` chunk count and one 29-byte
// record per chunk (data_start_offset u64, start_value u64, offset u64,
// slope f32, num_bits u8) — and the footer's length as u32 little-endian.
// Chunk k starts at position 512·k; its line may fall (signed steps).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/bitpacker/bit_pack_reader.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/common/writer.h"
#include "index_engine/fastfield_codecs/column.h"

namespace korvane {

inline constexpr uint64_t kInterpolationChunkLen = 512;

struct MultiLinearInterpol {
  // Writes the codec data of a column of at least one value, holding all
  // values in memory. `min_value` > `max_value` stops the process.
  static IoResult<void> serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values);
};

struct MultiLinearInterpolCodec {
  // Estimated bits per value divided by 64, sampled from the first chunk.
  static float estimate(const ColumnValues& values, const ColumnStats& stats);
};

class MultiLinearInterpolReader {
 public:
  // The codec data (after the id byte). A footer cut short is an I/O error
  // ("failed to fill whole buffer", or "Reach end of buffer while reading
  // VInt" inside the chunk count); lengths and offsets that do not fit the
  // data are `DataCorruption`.
  static Result<MultiLinearInterpolReader> open(OwnedBytes bytes);

  uint64_t get(uint64_t position) const;
  // The values of positions first, first + 1, ... into `out`.
  void get_range(uint64_t first, std::span<uint64_t> out) const;

  uint64_t min_value() const { return min_value_; }
  uint64_t max_value() const { return max_value_; }
  uint64_t value_count() const { return value_count_; }
  size_t num_chunks() const { return chunks_.size(); }

 private:
  struct Chunk {
    uint64_t start_value;
    uint64_t offset;
    float slope;
    BitPackReader packed;
  };

  MultiLinearInterpolReader() = default;

  std::vector<Chunk> chunks_;
  uint64_t value_count_ = 0;
  uint64_t min_value_ = 0;
  uint64_t max_value_ = 0;
};

}  // namespace korvane
