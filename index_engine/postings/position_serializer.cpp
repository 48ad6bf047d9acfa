/*
 * Packs position values in blocks of 128 as they arrive and holds the result in memory until the
 * term closes. Values may be passed in pieces of any length; closing a term writes them out and,
 * if the writes succeed, leaves the buffers empty for the next term.
 */
#include "index_engine/postings/position_serializer.h"

#include <algorithm>

#include "index_engine/common/vint.h"

namespace korvane {

PositionSerializer::PositionSerializer(Writer& writer) : writer_(&writer) { buffer_.reserve(128000); }

void PositionSerializer::write_positions_delta(std::span<const uint32_t> values) {
  while (!values.empty()) {
    const size_t n = std::min(kBlockLen - block_len_, values.size());
    std::copy_n(values.begin(), n, block_.begin() + static_cast<std::ptrdiff_t>(block_len_));
    block_len_ += n;
    values = values.subspan(n);
    if (block_len_ == kBlockLen) flush_block();
  }
}

// A short block comes only from closing the term, so its VInts land behind all packed blocks. With
// 130 values, one block is packed and 2 values follow.
void PositionSerializer::flush_block() {
  if (block_len_ == kBlockLen) {
    const BlockCodec& codec = BlockCodec::best();
    const uint8_t num_bits = codec.num_bits(block_);
    const size_t at = buffer_.size();
    buffer_.resize(at + packed_block_len(num_bits));
    codec.compress(block_, num_bits, std::span(buffer_).subspan(at));
    bit_widths_.push_back(num_bits);
  } else {
    for (size_t i = 0; i < block_len_; ++i) write_vint_u64(block_[i], buffer_);
  }
  block_len_ = 0;
}

IoResult<void> PositionSerializer::close_term() {
  flush_block();
  // The block count is known only now, so the head is built last and written first.
  std::vector<uint8_t> head;
  write_vint_u64(bit_widths_.size(), head);
  head.insert(head.end(), bit_widths_.begin(), bit_widths_.end());
  if (auto r = writer_->write_all(head); !r) return r;
  if (auto r = writer_->write_all(buffer_); !r) return r;
  written_bytes_ += head.size() + buffer_.size();
  bit_widths_.clear();
  buffer_.clear();
  return {};
}

IoResult<void> PositionSerializer::close() { return writer_->flush(); }

}  // namespace korvane
