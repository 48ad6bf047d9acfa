// Walks the skip entries of one term's postings: which block the cursor is
// on, where its bytes start in the term's block data, the index of its first
// position, and what the entry says about it. Past the full blocks comes the
// tail block (fewer than 128 documents, no entry, last doc `TERMINATED`).
//
// The reader trusts its entries: the postings opener checks their length and
// the block sizes they announce against the term's bytes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "index_engine/common/owned_bytes.h"
#include "index_engine/postings/skip.h"
#include "index_engine/query/score.h"
#include "index_engine/schema/field_options.h"

namespace korvane {

class SkipReader {
 public:
  static constexpr size_t kPassedEnd = std::numeric_limits<size_t>::max();

  SkipReader() = default;
  SkipReader(OwnedBytes skip_data, uint32_t doc_freq, IndexRecordOption option);

  void advance();
  // Advances until the block's last document is at least `target` (at most
  // `TERMINATED`); says whether it moved.
  bool seek(DocId target);

  size_t byte_offset() const { return byte_offset_; }
  uint64_t position_offset() const { return position_offset_; }
  DocId last_doc_in_block() const { return last_doc_in_block_; }
  DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
  uint32_t remaining_docs() const { return remaining_docs_; }

  bool is_packed() const { return packed_; }
  // The current full block's entry (meaningful while `is_packed`).
  const SkipEntry& entry() const { return entry_; }
  // The block's best term frequency; a stored 255 stands for 255 or more
  // and reads as the largest u32.
  uint32_t block_max_term_freq() const {
    return entry_.block_wand_term_freq == 255 ? std::numeric_limits<uint32_t>::max() : entry_.block_wand_term_freq;
  }
  // Documents of the tail block (meaningful while not `is_packed`).
  uint32_t tail_len() const { return tail_len_; }

 private:
  void read_block_info();

  OwnedBytes skip_data_;
  size_t next_entry_ = 0;
  IndexRecordOption option_ = IndexRecordOption::Basic;
  size_t byte_offset_ = 0;
  uint64_t position_offset_ = 0;
  DocId last_doc_in_block_ = TERMINATED;
  DocId last_doc_in_previous_block_ = 0;
  uint32_t remaining_docs_ = 0;
  bool packed_ = false;
  SkipEntry entry_;
  uint32_t tail_len_ = 0;
};

}  // namespace korvane
