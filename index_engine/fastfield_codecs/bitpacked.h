// The `Bitpacked` fast-field codec (id 1): every value minus the column's
// minimum, at the one width that the column's span needs.
//
// Data: the closed packed stream, then `min_value` and `amplitude`
// (max − min) as u64 little-endian. No value count is stored: the reader
// derives from the stream's length how many values it can hold, and refuses
// a column whose stream cannot be a closed one of its width.
#pragma once

#include <cstdint>

#include "index_engine/bitpacker/bit_pack_reader.h"
#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/common/writer.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield_codecs/column.h"

namespace korvane {

// Streams one `Bitpacked` column's data to a writer that outlives it.
class BitpackedColumnWriter {
 public:
  // `min_value` > `max_value` is a broken caller and stops the process.
  BitpackedColumnWriter(Writer& writer, uint64_t min_value, uint64_t max_value);

  // Packs value − min_value.
  IoResult<void> add(uint64_t value);
  // The closed stream, then the minimum and the amplitude.
  IoResult<void> close();

 private:
  Writer* writer_;
  uint64_t min_value_;
  uint64_t amplitude_;
  uint8_t num_bits_;
  BitPacker packer_;
};

struct Bitpacked {
  // Writes the codec data of the column (not the id byte).
  static IoResult<void> serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values);
};

// Begins slot (field, idx) of a composite file, writes the id byte 1, and
// returns the writer of the column's data.
IoResult<BitpackedColumnWriter> begin_bitpacked_slot(CompositeFileWriter& composite, uint32_t field, uint64_t idx,
                                                     uint64_t min_value, uint64_t max_value);

class BitpackedReader {
 public:
  // The codec data (after the id byte). Fewer than 16 bytes, a packed stream
  // shorter than its 7 closing zero bytes, or a minimum plus amplitude past
  // 2^64 − 1 is `DataCorruption`.
  static Result<BitpackedReader> open(OwnedBytes bytes);

  // `position` must be below `num_vals()` (a broken caller otherwise).
  uint64_t get(uint64_t position) const { return min_value_ + packed_.get(position); }
  uint64_t min_value() const { return min_value_; }
  uint64_t max_value() const { return min_value_ + amplitude_; }
  // The whole values the packed stream holds: the written count, or a few
  // more when the last value leaves spare bits in its byte (they read as the
  // minimum); unbounded at width 0, where every position reads the minimum.
  uint64_t num_vals() const { return num_vals_; }

 private:
  BitpackedReader(BitPackReader packed, uint64_t min_value, uint64_t amplitude, uint64_t num_vals)
      : packed_(std::move(packed)), min_value_(min_value), amplitude_(amplitude), num_vals_(num_vals) {}

  BitPackReader packed_;
  uint64_t min_value_;
  uint64_t amplitude_;
  uint64_t num_vals_;
};

}  // namespace korvane
