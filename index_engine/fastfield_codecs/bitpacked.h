// The `Bitpacked` fast-field codec (id 1): every value minus the column's
// minimum, at the one width that the column's span needs.
//
// Data: the closed packed stream, then `min_value` and `amplitude`
// (max − min) as u64 little-endian. The reader knows no value count: reads
// past the packed values land in the stream's zero bytes and footer, and an
// index past the stored bytes stops the process.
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
  // The codec data (after the id byte); fewer than 16 bytes are
  // `DataCorruption`.
  static Result<BitpackedReader> open(OwnedBytes bytes);

  uint64_t get(uint64_t position) const { return min_value_ + packed_.get(position); }
  uint64_t min_value() const { return min_value_; }
  uint64_t max_value() const { return min_value_ + amplitude_; }

 private:
  BitpackedReader(BitPackReader packed, uint64_t min_value, uint64_t amplitude)
      : packed_(std::move(packed)), min_value_(min_value), amplitude_(amplitude) {}

  BitPackReader packed_;
  uint64_t min_value_;
  uint64_t amplitude_;
};

}  // namespace korvane
