// `BitPackReader`: reads the value at any index of a closed packed stream
// (see bit_width.h) straight from the stored bytes: one unaligned 8-byte
// load, a shift and a mask.
//
// An index whose load would pass the end of the bytes stops the process; in
// a well-formed column that only happens past its last value, thanks to the 7
// zero bytes that close a stream. Readers of stored columns compare their
// value count with `readable_values` when they open, so damaged bytes are
// reported instead of read out of range.
#pragma once

#include <cstdint>

#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/common/fatal.h"
#include "index_engine/common/owned_bytes.h"

namespace korvane {

class BitPackReader {
 public:
  BitPackReader() : BitPackReader(OwnedBytes(), 0) {}
  BitPackReader(OwnedBytes bytes, uint8_t num_bits);

  uint64_t get(uint64_t index) const {
    if (num_bits_ == 0) return 0;
    check(index < readable_values_, "assertion failed: bit-packed read within the stored bytes");
    return read_packed(bytes_.data(), index * num_bits_, mask_);
  }

  uint8_t num_bits() const { return num_bits_; }
  // How many leading indexes can be read (every index at width 0).
  uint64_t readable_values() const { return readable_values_; }

 private:
  OwnedBytes bytes_;
  uint8_t num_bits_;
  uint64_t mask_;
  uint64_t readable_values_;
};

}  // namespace korvane
