// `BitPacker`: appends unsigned 64-bit values of one width to a packed
// stream (see bit_width.h), writing each 64-bit word as soon as it is full.
// `close` ends the stream with the bytes of its last partial word and 7 zero
// bytes, so that a reader can load 8 bytes at the first byte of any value
// without passing the end. `flush` ends a run on a byte boundary without the
// zero bytes, for columns that keep separately addressed runs.
//
// A value must be below 2^width; it is not masked. Writer errors are
// returned unchanged; after one, the stream is incomplete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index_engine/common/writer.h"

namespace korvane {

class BitPacker {
 public:
  IoResult<void> write(uint64_t value, uint8_t num_bits, Writer& writer);
  IoResult<void> flush(Writer& writer);
  IoResult<void> close(Writer& writer);

  // The same into a growing byte vector, which cannot fail.
  void write(uint64_t value, uint8_t num_bits, std::vector<uint8_t>& out);
  void flush(std::vector<uint8_t>& out);
  void close(std::vector<uint8_t>& out);

 private:
  // Adds the value to the pending word; returns true when a full word is
  // ready in `full_word`.
  bool push(uint64_t value, uint8_t num_bits, uint64_t& full_word);
  // How many bytes of the pending word a flush writes.
  size_t pending_bytes() const { return (pending_bits_ + 7) / 8; }

  uint64_t pending_word_ = 0;
  uint64_t pending_bits_ = 0;
};

}  // namespace korvane
