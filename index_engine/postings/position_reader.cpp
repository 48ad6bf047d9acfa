/*
 * Decodes a term's positions block by block, finding a block by summing the packed sizes of those
 * before it. Opening splits the bytes into the widths and the packed data with its tail, and
 * counts the values. A read moves the anchor to its first block, decodes that block unless it is
 * still held, then copies values and decodes further blocks as needed, so reading changes the
 * reader's state.
 */
#include "index_engine/postings/position_reader.h"

#include <algorithm>

#include "index_engine/common/vint.h"

namespace korvane {
namespace {

DataCorruption damaged_positions(std::string what) {
  return DataCorruption::comment_only("positions of a term are damaged: " + what);
}

}  // namespace

Result<PositionReader> PositionReader::open(OwnedBytes positions) {
  ByteCursor cursor = positions.as_slice();
  auto num_blocks = read_vint_u64(cursor);
  if (!num_blocks) return std::unexpected(EngineError(num_blocks.error()));
  const size_t header_len = positions.len() - cursor.size();
  // Each width takes one byte, so a count above the bytes left is damage; checking it first also
  // keeps the sum below from overflowing.
  if (*num_blocks > cursor.size()) return std::unexpected(EngineError(damaged_positions("bit widths past the end")));
  const size_t widths_end = header_len + static_cast<size_t>(*num_blocks);
  OwnedBytes bit_widths = positions.slice(header_len, widths_end);
  OwnedBytes data = positions.slice(widths_end, positions.len());
  size_t packed_len = 0;
  for (size_t i = 0; i < bit_widths.len(); ++i) {
    if (bit_widths[i] > 32) return std::unexpected(EngineError(damaged_positions("a bit width above 32")));
    packed_len += packed_block_len(bit_widths[i]);
  }
  if (packed_len > data.len()) return std::unexpected(EngineError(damaged_positions("blocks past the end")));
  ByteCursor tail = data.as_slice().subspan(packed_len);
  uint64_t num_values = uint64_t{bit_widths.len()} * kBlockLen;
  // A 128th tail value would have made another full block, so at most 127 are accepted.
  for (size_t values = 0; !tail.empty(); ++values) {
    auto value = read_vint_u64(tail);
    if (!value || *value > UINT32_MAX || values == kBlockLen - 1) {
      return std::unexpected(EngineError(damaged_positions("the last values do not decode")));
    }
    ++num_values;
  }
  return PositionReader(std::move(bit_widths), std::move(data), num_values);
}

// The block must not lie before the anchor, as only the widths between the two are added. The tail
// has no width, so for the tail or beyond the offset stops at the end of the packed blocks.
void PositionReader::move_anchor_to(size_t block) {
  const size_t last = std::min(block, num_full_blocks());
  for (; anchor_block_ < last; ++anchor_block_) anchor_data_offset_ += packed_block_len(bit_widths_[anchor_block_]);
  anchor_block_ = block;
}

void PositionReader::decode_block(size_t block) {
  decoded_block_ = block;
  // The length stays 0 on an early return, which `read` takes as the end of the values.
  decoded_len_ = 0;
  size_t offset = anchor_data_offset_;
  const size_t full_before = std::min(block, num_full_blocks());
  for (size_t b = std::min(anchor_block_, full_before); b < full_before; ++b) offset += packed_block_len(bit_widths_[b]);
  // The widths lie in a map of the file, which may have changed since they
  // were checked: a block that no longer fits its bytes reads as none.
  if (offset > data_.len()) return;
  if (block < num_full_blocks()) {
    const uint8_t num_bits = bit_widths_[block];
    if (num_bits > 32 || packed_block_len(num_bits) > data_.len() - offset) return;
    BlockCodec::best().decompress(data_.as_slice().subspan(offset), num_bits, decoded_);
    decoded_len_ = kBlockLen;
    return;
  }
  if (block > num_full_blocks()) return;
  // The tail: checked to be whole VInts when the reader was opened.
  ByteCursor cursor = data_.as_slice().subspan(offset);
  while (!cursor.empty() && decoded_len_ < kBlockLen) {
    auto value = read_vint_u64(cursor);
    if (!value) break;
    decoded_[decoded_len_++] = static_cast<uint32_t>(*value);
  }
}

void PositionReader::read(uint64_t index, std::span<uint32_t> output) {
  const uint64_t anchor = uint64_t{anchor_block_} * kBlockLen;
  // Sizes are summed forward only, so an earlier index restarts at block 0, offset 0.
  if (index < anchor) {
    anchor_block_ = 0;
    anchor_data_offset_ = 0;
    decoded_block_.reset();
  }
  // Index 300 gives block 2 and slot 44 within it.
  const size_t block = static_cast<size_t>(index / kBlockLen);
  move_anchor_to(block);
  if (decoded_block_ != block) decode_block(block);
  size_t in_block = static_cast<size_t>(index % kBlockLen);
  size_t current = block;
  while (!output.empty()) {
    if (in_block >= decoded_len_) {
      // Only a full block can have another behind it; a short one is the tail or could not be
      // decoded.
      if (decoded_len_ < kBlockLen) {
        std::fill(output.begin(), output.end(), 0);  // past the term's last value
        return;
      }
      decode_block(++current);
      in_block = 0;
      continue;
    }
    const size_t n = std::min(output.size(), decoded_len_ - in_block);
    std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(in_block), n, output.begin());
    output = output.subspan(n);
    in_block += n;
  }
}

}  // namespace korvane
