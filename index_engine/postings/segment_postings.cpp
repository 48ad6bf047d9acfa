/*
 * Walks a term's documents with a cursor over one block of 128 slots at a time. Seeking, filling
 * and counting move that cursor forward from where it stands; positions are looked up for the
 * document under it.
 */
#include "index_engine/postings/segment_postings.h"

#include <algorithm>

namespace korvane {
namespace {

// The first slot whose document is at least `target`, by a fixed bisection
// without branches: slots past the block's last document hold `TERMINATED`,
// so the answer always lies inside the block.
size_t search_block(const std::array<uint32_t, kBlockLen>& docs, DocId target) {
  // The steps 64, 32, down to 1 add up to 127. If the answer is slot 70, the steps 64, 4 and 2 are
  // added.
  size_t start = 0;
  for (size_t half = kBlockLen / 2; half > 0; half /= 2) {
    start += (docs[start + half - 1] < target) ? half : 0;
  }
  return start;
}

}  // namespace

SegmentPostings SegmentPostings::from_block_postings(BlockSegmentPostings block_postings,
                                                     std::optional<PositionReader> position_reader) {
  return SegmentPostings(std::move(block_postings), std::move(position_reader));
}

SegmentPostings SegmentPostings::empty() { return SegmentPostings(BlockSegmentPostings::empty(), std::nullopt); }

DocId SegmentPostings::seek(DocId target) {
  if (doc() >= target) return doc();
  // Blocks are skipped only when the target lies past this one.
  if (block_postings_.last_doc_in_block() < target) block_postings_.shallow_seek(target);
  block_postings_.load_block();
  cursor_ = search_block(block_postings_.doc_slots(), target);
  return doc();
}

size_t SegmentPostings::fill_buffer(std::span<DocId> buffer) {
  size_t n = 0;
  // The cursor advances after each store, so the next call resumes at the first document not yet
  // returned.
  for (DocId current = doc(); current != TERMINATED && n < buffer.size(); current = advance()) buffer[n++] = current;
  return n;
}

uint32_t SegmentPostings::count(const BitSetView& alive) {
  uint32_t count = 0;
  for (DocId current = doc(); current != TERMINATED; current = advance()) {
    if (is_alive(alive, current)) ++count;
  }
  return count;
}

uint32_t SegmentPostings::count_including_deleted() {
  uint32_t count = 0;
  for (DocId current = doc(); current != TERMINATED; current = advance()) ++count;
  return count;
}

uint32_t SegmentPostings::doc_freq_given_deletes(const BitSetView& alive) const {
  // Counting runs the postings to their end, so a copy is used up instead.
  SegmentPostings copy = *this;
  return copy.count(alive);
}

void SegmentPostings::positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
  output.clear();
  if (!position_reader_) return;
  const uint32_t term_freq = this->term_freq();
  // The block's position offset plus the frequencies of the documents before the cursor leads to
  // this document's first value. From 500, with frequencies 2 and 3 before the cursor, the index
  // is 505.
  uint64_t index = block_postings_.skip_reader().position_offset();
  for (size_t i = 0; i < cursor_; ++i) index += block_postings_.freq(i);
  // Damaged frequencies must not ask for more values than the term holds.
  const uint64_t available = index < position_reader_->num_values() ? position_reader_->num_values() - index : 0;
  output.resize(static_cast<size_t>(std::min<uint64_t>(term_freq, available)));
  position_reader_->read(index, output);
  // Gaps become positions: an offset of 10 and values 4 and 3 give 14 and 17.
  uint32_t position = offset;
  for (uint32_t& value : output) {
    position += value;
    value = position;
  }
}

}  // namespace korvane
