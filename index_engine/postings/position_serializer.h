// Writes the positions of one field's terms into the field's positions slot.
// A term's position values (each document's first position, then the gaps
// between its positions, document after document) are cut into blocks of
// 128 regardless of document boundaries:
//
//   VInt (u64 form) m = number of full blocks
//   m bytes         the bit width of each full block
//   m packed blocks 16 × width bytes each (unsorted packing)
//   tail            the remaining values, each a VInt (u32 form)
//
// A term's positions are collected in memory and written when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/bitpacker/block_codec.h"
#include "index_engine/common/error.h"
#include "index_engine/common/writer.h"

namespace korvane {

class PositionSerializer {
 public:
  explicit PositionSerializer(Writer& writer);

  void write_positions_delta(std::span<const uint32_t> values);
  IoResult<void> close_term();
  IoResult<void> close();

  // Bytes written to the slot so far.
  uint64_t written_bytes() const { return written_bytes_; }

 private:
  void flush_block();

  Writer* writer_;
  std::array<uint32_t, kBlockLen> block_{};
  size_t block_len_ = 0;
  std::vector<uint8_t> bit_widths_;
  std::vector<uint8_t> buffer_;
  uint64_t written_bytes_ = 0;
};

}  // namespace korvane
