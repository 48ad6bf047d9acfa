// `SegmentPostings`: one term's postings in one segment as a `DocSet`, a
// cursor over the blocks of `BlockSegmentPostings`, with the current
// document's term frequency and positions. It starts on the term's first
// document and only moves forward.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/bitset.h"
#include "index_engine/postings/block_segment_postings.h"
#include "index_engine/postings/position_reader.h"
#include "index_engine/query/doc_set.h"

namespace korvane {

class SegmentPostings final : public DocSet {
 public:
  static SegmentPostings from_block_postings(BlockSegmentPostings block_postings,
                                             std::optional<PositionReader> position_reader);
  // A term absent from the segment.
  static SegmentPostings empty();

  DocId advance() override {
    if (cursor_ == kBlockLen - 1) {
      cursor_ = 0;
      block_postings_.advance();
    } else {
      ++cursor_;
    }
    return block_postings_.doc(cursor_);
  }
  DocId seek(DocId target) override;
  size_t fill_buffer(std::span<DocId> buffer) override;
  DocId doc() const override { return block_postings_.doc(cursor_); }
  uint32_t size_hint() const override { return block_postings_.doc_freq(); }
  uint32_t count(const BitSetView& alive) override;
  uint32_t count_including_deleted() override;

  uint32_t doc_freq() const { return block_postings_.doc_freq(); }
  // The current document's frequency (1 when frequencies are not read).
  uint32_t term_freq() const { return block_postings_.freq(cursor_); }
  // The current document's positions, ascending; empty without positions.
  void positions(std::vector<uint32_t>& output) { positions_with_offset(0, output); }
  // The same, each increased by `offset`.
  void positions_with_offset(uint32_t offset, std::vector<uint32_t>& output);
  // `count(alive)` without moving these postings.
  uint32_t doc_freq_given_deletes(const BitSetView& alive) const;

  BlockSegmentPostings& block_postings() { return block_postings_; }
  const BlockSegmentPostings& block_postings() const { return block_postings_; }

 private:
  SegmentPostings(BlockSegmentPostings block_postings, std::optional<PositionReader> position_reader)
      : block_postings_(std::move(block_postings)), position_reader_(std::move(position_reader)) {}

  BlockSegmentPostings block_postings_;
  std::optional<PositionReader> position_reader_;
  size_t cursor_ = 0;
};

}  // namespace korvane
