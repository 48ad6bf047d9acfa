/*
 * Tracks a term's current block by running sums: `advance` adds the sizes given by the entry it is
 * leaving, and only then reads the next one over it. The state moves from full blocks to one tail
 * and then past the end, where further calls change no offset.
 */
#include "index_engine/postings/skip_reader.h"

#include <algorithm>

#include "index_engine/bitpacker/block_codec.h"

namespace korvane {

SkipReader::SkipReader(OwnedBytes skip_data, uint32_t doc_freq, IndexRecordOption option)
    : skip_data_(std::move(skip_data)), option_(option), remaining_docs_(doc_freq) {
  if (doc_freq < kBlockLen) {
    tail_len_ = doc_freq;
  } else {
    read_block_info();
  }
}

void SkipReader::read_block_info() {
  entry_ = read_skip_entry(skip_data_.data() + next_entry_, option_);
  next_entry_ += skip_entry_len(option_);
  last_doc_in_block_ = entry_.last_doc;
  packed_ = true;
}

void SkipReader::advance() {
  if (!packed_) {
    remaining_docs_ = 0;
    byte_offset_ = kPassedEnd;
    last_doc_in_previous_block_ = last_doc_in_block_;
    last_doc_in_block_ = TERMINATED;
    tail_len_ = 0;
    return;
  }
  remaining_docs_ -= kBlockLen;
  byte_offset_ += packed_block_len(entry_.doc_num_bits) + packed_block_len(entry_.tf_num_bits);
  position_offset_ += entry_.tf_sum;
  last_doc_in_previous_block_ = last_doc_in_block_;
  // A tail follows even when no documents are left: 256 documents give two full blocks, then a
  // tail of length 0.
  if (remaining_docs_ < kBlockLen) {
    packed_ = false;
    tail_len_ = remaining_docs_;
    last_doc_in_block_ = TERMINATED;
  } else {
    read_block_info();
  }
}

bool SkipReader::seek(DocId target) {
  // The tail block ends at TERMINATED: a larger target would never be met.
  target = std::min(target, TERMINATED);
  bool moved = false;
  while (last_doc_in_block_ < target) {
    advance();
    moved = true;
  }
  return moved;
}

}  // namespace korvane
