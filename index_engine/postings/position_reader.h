// Reads one term's positions by their running index over the term's
// documents (see position_serializer.h for the layout). Reads go forward
// from an anchor, the first value of a block; asking for an index before the
// anchor starts over from the first block. The last decoded block is kept,
// so the documents of one block are served without decoding it again.
//
// Opening checks the bit widths, the packed blocks and the tail against the
// term's bytes and reports damage as `DataCorruption`; values asked for past
// the term's last position read as 0, and so do those of a block whose
// bytes changed after the opening so that it no longer fits them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/bitpacker/block_codec.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"

namespace korvane {

class PositionReader {
 public:
  static Result<PositionReader> open(OwnedBytes positions);

  // Fills `output` with the values from `index` on.
  void read(uint64_t index, std::span<uint32_t> output);
  // How many values the term holds.
  uint64_t num_values() const { return num_values_; }

 private:
  PositionReader(OwnedBytes bit_widths, OwnedBytes data, uint64_t num_values)
      : bit_widths_(std::move(bit_widths)), data_(std::move(data)), num_values_(num_values) {}

  size_t num_full_blocks() const { return bit_widths_.len(); }
  // Moves the anchor forward to block `block`.
  void move_anchor_to(size_t block);
  // Decodes block `block` (a full block, the tail, or nothing past it).
  void decode_block(size_t block);

  OwnedBytes bit_widths_;
  OwnedBytes data_;
  uint64_t num_values_ = 0;
  size_t anchor_block_ = 0;
  size_t anchor_data_offset_ = 0;
  std::optional<size_t> decoded_block_;
  std::array<uint32_t, kBlockLen> decoded_{};
  size_t decoded_len_ = 0;
};

}  // namespace korvane
