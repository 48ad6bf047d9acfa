/*
 * Reads the posting list of one term: full blocks of bit-packed documents and frequencies, located
 * through skip entries, then a tail of variable-length integers. open and reopen both check the
 * layout and decode the first block. After that, advance moves the skip reader and decodes, while
 * shallow_seek moves only the skip reader, so load_block must run before the documents are read.
 * The two may therefore stand on different blocks, and each has its own cached score bound. Damage
 * met after opening ends the list instead of returning an error.
 */
#include "index_engine/postings/block_segment_postings.h"

#include <algorithm>
#include <cmath>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index_engine/common/vint.h"

namespace korvane {
namespace {

DataCorruption damaged_postings(std::string what) {
  return DataCorruption::comment_only("postings of a term are damaged: " + what);
}

}  // namespace

// The field's option is tested first, because frequencies that were not written cannot be read.
// SkipFreq means they are in the data but the caller does not want them decoded.
FreqReadingMode freq_reading_mode(IndexRecordOption field_option, IndexRecordOption requested_option) {
  if (!has_freq(field_option)) return FreqReadingMode::NoFreq;
  if (!has_freq(requested_option)) return FreqReadingMode::SkipFreq;
  return FreqReadingMode::ReadFreq;
}

bool BlockSegmentPostings::blocks_fit(const OwnedBytes& skip_data, const OwnedBytes& block_data, uint32_t doc_freq,
                                      IndexRecordOption field_option, uint32_t max_doc) {
  const size_t num_blocks = doc_freq / kBlockLen;
  const size_t entry_len = skip_entry_len(field_option);
  if (skip_data.len() != num_blocks * entry_len) return false;
  size_t offset = 0;
  uint64_t previous_last = 0;
  for (size_t block = 0; block < num_blocks; ++block) {
    const SkipEntry entry = read_skip_entry(skip_data.data() + block * entry_len, field_option);
    if (entry.doc_num_bits > 32 || entry.tf_num_bits > 32) return false;
    // 128 distinct documents from 0 on end at 127 at least, and each later
    // block at least 128 further.
    const uint64_t least_last = block == 0 ? kBlockLen - 1 : previous_last + kBlockLen;
    // With 128 documents a block, a first block that ends at 127 needs the second to end at 255 or
    // later. The sum is kept in 64 bits, so it cannot wrap.
    if (entry.last_doc < least_last || entry.last_doc >= max_doc) return false;
    previous_last = entry.last_doc;
    offset += packed_block_len(entry.doc_num_bits) + packed_block_len(entry.tf_num_bits);
    if (offset > block_data.len()) return false;
  }
  return true;
}

Result<BlockSegmentPostings> BlockSegmentPostings::open(uint32_t doc_freq, const FileSlice& postings,
                                                        IndexRecordOption field_option,
                                                        IndexRecordOption requested_option, uint32_t max_doc) {
  return open_checked(doc_freq, postings, field_option, requested_option, max_doc, std::nullopt);
}

Result<BlockSegmentPostings> BlockSegmentPostings::reopen(uint32_t doc_freq, const FileSlice& postings,
                                                          IndexRecordOption field_option,
                                                          IndexRecordOption requested_option, uint32_t max_doc,
                                                          std::optional<uint64_t> announced_num_positions) {
  return open_checked(doc_freq, postings, field_option, requested_option, max_doc, announced_num_positions);
}

// The outer optional of `checked` tells the two callers apart. Empty means open, which decodes the
// tail as a test and counts the positions; set means reopen, which skips that test and takes the
// caller's count, itself possibly absent. The check of the skip entries runs for both.
Result<BlockSegmentPostings> BlockSegmentPostings::open_checked(
    uint32_t doc_freq, const FileSlice& postings, IndexRecordOption field_option, IndexRecordOption requested_option,
    uint32_t max_doc, const std::optional<std::optional<uint64_t>>& checked) {
  if (doc_freq > max_doc) {
    return std::unexpected(EngineError(damaged_postings("a term of " + std::to_string(doc_freq) +
                                                        " documents in a segment of " + std::to_string(max_doc))));
  }
  auto bytes = postings.read_bytes();
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  OwnedBytes skip_data;
  // A term with fewer than kBlockLen documents has no skip length in front: all its bytes are the
  // tail.
  OwnedBytes block_data = *bytes;
  if (doc_freq >= kBlockLen) {
    ByteCursor cursor = bytes->as_slice();
    auto skip_len = read_vint_u64(cursor);
    if (!skip_len) return std::unexpected(EngineError(skip_len.error()));
    const size_t header_len = bytes->len() - cursor.size();
    // Compared with what is left after the length itself, so the slices below stay within the
    // bytes and the narrowing casts lose nothing.
    if (*skip_len > cursor.size()) return std::unexpected(EngineError(damaged_postings("skip data past the end")));
    skip_data = bytes->slice(header_len, header_len + static_cast<size_t>(*skip_len));
    block_data = bytes->slice(header_len + static_cast<size_t>(*skip_len), bytes->len());
    // Checked again when the postings are opened again: the bytes lie in a
    // map of the file, which may have changed since.
    if (!blocks_fit(skip_data, block_data, doc_freq, field_option, max_doc)) {
      return std::unexpected(EngineError(damaged_postings("skip entries do not match the blocks")));
    }
  }
  BlockSegmentPostings result;
  result.skip_reader_ = SkipReader(skip_data, doc_freq, field_option);
  result.block_data_ = std::move(block_data);
  result.doc_freq_ = doc_freq;
  result.max_doc_ = max_doc;
  result.field_option_ = field_option;
  result.freq_reading_mode_ = korvane::freq_reading_mode(field_option, requested_option);
  if (checked) {
    result.announced_num_positions_ = *checked;
  } else if (doc_freq >= kBlockLen && doc_freq % kBlockLen != 0) {
    // The tail lies past every full block; check it now, while an error can
    // still be reported.
    SkipReader probe = result.skip_reader_;
    while (probe.is_packed()) probe.advance();
    // Frequencies are decoded whenever the field has them, even if the caller did not ask, because
    // the position count below needs their sum. The buffers of `result` serve as scratch here and
    // are reset afterwards.
    if (!result.decode_tail(probe, has_freq(field_option))) {
      return std::unexpected(EngineError(damaged_postings("the last documents run past the end")));
    }
    // The probe stands past the last full block, so its offset covers the positions of the full
    // blocks. An offset of 350 and tail frequencies summing to 50 announce 400.
    if (has_positions(field_option)) result.announced_num_positions_ = probe.position_offset() + result.tail_freq_sum();
  } else if (doc_freq >= kBlockLen && has_positions(field_option)) {
    SkipReader probe = result.skip_reader_;
    while (probe.is_packed()) probe.advance();
    result.announced_num_positions_ = probe.position_offset();
  }
  result.docs_.fill(TERMINATED);
  // The test of the tail may have left real frequencies behind; entries that are not read have to
  // count as 1.
  result.freqs_.fill(1);
  result.doc_len_ = 0;
  result.freq_len_ = 0;
  if (!result.skip_reader_.is_packed()) {
    // The tail is the whole list here. Recording its offset as loaded keeps a later load_block
    // from decoding it again.
    result.loaded_offset_ = result.skip_reader_.byte_offset();
    const bool read_freqs = result.freq_reading_mode_ == FreqReadingMode::ReadFreq;
    if (!result.decode_tail(result.skip_reader_, read_freqs)) {
      return std::unexpected(EngineError(damaged_postings("the documents run past the end")));
    }
    if (read_freqs && has_positions(field_option)) result.announced_num_positions_ = result.tail_freq_sum();
    return result;
  }
  result.load_block();
  return result;
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  BlockSegmentPostings result;
  result.docs_.fill(TERMINATED);
  result.freqs_.fill(1);
  // Marks the current offset as loaded, so load_block returns at once and the documents stay
  // TERMINATED.
  result.loaded_offset_ = result.skip_reader_.byte_offset();
  return result;
}

uint64_t BlockSegmentPostings::tail_freq_sum() const {
  uint64_t sum = 0;
  for (size_t i = 0; i < freq_len_; ++i) sum += freqs_[i];
  return sum;
}

// Reads all document deltas, then all frequencies. After document 255 the deltas 5, 1, 10 give
// 260, 261, 271. The lengths are set before the bytes are checked, so on false the caller must
// discard the buffers: open returns an error and load_block calls mark_damaged.
bool BlockSegmentPostings::decode_tail(const SkipReader& at, bool read_freqs) {
  const uint32_t num_docs = at.tail_len();
  const size_t offset = at.byte_offset();
  docs_.fill(TERMINATED);
  doc_len_ = num_docs;
  freq_len_ = 0;
  if (read_freqs) {
    freqs_.fill(TERMINATED);
    freq_len_ = num_docs;
  }
  if (num_docs == 0) return true;
  if (offset > block_data_.len()) return false;
  ByteCursor cursor = block_data_.as_slice().subspan(offset);
  // Documents rise strictly; only the term's very first one may be 0.
  const bool first = at.remaining_docs() == doc_freq_;
  uint64_t doc = at.last_doc_in_previous_block();
  for (uint32_t i = 0; i < num_docs; ++i) {
    auto delta = read_vint_u64(cursor);
    if (!delta || *delta > UINT32_MAX) return false;
    if (*delta == 0 && !(i == 0 && first)) return false;
    doc += *delta;
    if (doc >= max_doc_) return false;
    docs_[i] = static_cast<uint32_t>(doc);
  }
  if (!read_freqs) return true;
  for (uint32_t i = 0; i < num_docs; ++i) {
    auto tf = read_vint_u64(cursor);
    if (!tf || *tf > UINT32_MAX) return false;
    freqs_[i] = static_cast<uint32_t>(*tf);
  }
  return true;
}

bool BlockSegmentPostings::packed_block_fits(size_t offset, const SkipEntry& entry) const {
  if (entry.doc_num_bits > 32 || entry.tf_num_bits > 32) return false;
  const size_t len = packed_block_len(entry.doc_num_bits) + packed_block_len(entry.tf_num_bits);
  // Written as a subtraction after the first test, so that adding offset and length cannot
  // overflow.
  return offset <= block_data_.len() && len <= block_data_.len() - offset;
}

bool BlockSegmentPostings::packed_block_valid() const {
  const SkipEntry& entry = skip_reader_.entry();
  // Checked on every block read, so without branches in the loop (the
  // compiler makes it vector code): the first document may equal the one
  // before the block only in the first block, which starts from 0.
  const uint32_t previous = skip_reader_.last_doc_in_previous_block();
  uint32_t falling = is_first_block() ? docs_[0] < previous : docs_[0] <= previous;
  size_t i = 1;
#if defined(__SSE2__)
  // The compiler leaves the loop below scalar at this optimisation level.
  // Unsigned order as signed order of the values with the top bit flipped.
  const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
  __m128i rising = _mm_set1_epi32(-1);
  for (; i + 4 <= kBlockLen; i += 4) {
    const __m128i here = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(docs_.data() + i)), flip);
    const __m128i before =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(docs_.data() + i - 1)), flip);
    rising = _mm_and_si128(rising, _mm_cmpgt_epi32(here, before));
  }
  falling |= _mm_movemask_epi8(rising) != 0xFFFF ? 1u : 0u;
#endif
  // Starting at 1 in steps of four, the vector loop covers indexes 1 to 124, which leaves 125 to
  // 127 here. Without SSE2 this loop does them all.
  for (; i < kBlockLen; ++i) falling |= docs_[i] <= docs_[i - 1] ? 1u : 0u;
  if (falling != 0) return false;
  if (docs_[kBlockLen - 1] != entry.last_doc) return false;
  if (freq_len_ == 0) return true;
  if (!has_positions(field_option_)) return true;
  // The skip entry's sum must match the decoded frequencies, or the position offsets of later
  // blocks would not agree with them.
  uint64_t sum = 0;
  for (uint32_t tf : freqs_) sum += tf;
  return sum == entry.tf_sum;
}

void BlockSegmentPostings::mark_damaged() {
  damaged_ = true;
  docs_.fill(TERMINATED);
  doc_len_ = 0;
  freq_len_ = 0;
}

void BlockSegmentPostings::advance() {
  skip_reader_.advance();
  block_max_score_cache_.reset();
  load_block();
}

// Decodes nothing: docs_ keeps the old block until load_block runs. The cached bound is dropped
// only when the skip reader moved to another block.
void BlockSegmentPostings::shallow_seek(DocId target) {
  if (skip_reader_.seek(target)) block_max_score_cache_.reset();
}

void BlockSegmentPostings::load_block() {
  const size_t offset = skip_reader_.byte_offset();
  // The byte offset identifies the block, so repeated calls on one block cost nothing.
  if (loaded_offset_ == offset) return;
  loaded_offset_ = offset;
  loaded_max_score_cache_.reset();
  // Past a damaged block nothing is handed on: the postings stay ended.
  if (damaged_) return mark_damaged();
  if (skip_reader_.is_packed()) {
    const BlockCodec& codec = BlockCodec::best();
    const SkipEntry& entry = skip_reader_.entry();
    if (!packed_block_fits(offset, entry)) return mark_damaged();
    const std::span<const uint8_t> data = block_data_.as_slice().subspan(offset);
    codec.decompress_sorted(skip_reader_.last_doc_in_previous_block(), data, entry.doc_num_bits, docs_);
    doc_len_ = kBlockLen;
    freq_len_ = 0;
    if (freq_reading_mode_ == FreqReadingMode::ReadFreq) {
      // The frequencies lie directly behind the packed documents, so the document bit width gives
      // their start.
      codec.decompress(data.subspan(packed_block_len(entry.doc_num_bits)), entry.tf_num_bits, freqs_);
      freq_len_ = kBlockLen;
    }
    if (!packed_block_valid()) mark_damaged();
    return;
  }
  // Checked when the postings were opened; a failure here is damage all the
  // same.
  if (!decode_tail(skip_reader_, freq_reading_mode_ == FreqReadingMode::ReadFreq)) mark_damaged();
}

// Bounds the block the skip reader stands on. A packed block is bounded from its skip entry
// without decoding; the tail has no entry, so its documents are scored one by one once loaded.
Score BlockSegmentPostings::block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight) {
  if (block_max_score_cache_) return *block_max_score_cache_;
  Score score = 0.0f;
  if (skip_reader_.is_packed()) {
    const SkipEntry& entry = skip_reader_.entry();
    // A real block maximum has a frequency of at least 1; a 0 in a field with
    // frequencies means the writer had no norms to choose by, so the block
    // gets the term's bound rather than one that would hide its hits.
    if (has_freq(field_option_) && entry.block_wand_term_freq == 0) {
      score = weight.max_score();
    } else {
      score = weight.score(entry.block_wand_fieldnorm_id, skip_reader_.block_max_term_freq());
    }
  } else if (!block_is_loaded()) {
    // Returned without being cached, so that the tail's own maximum can replace this looser bound
    // after it is decoded.
    return weight.max_score();
  } else {
    const size_t n = std::min(doc_len_, freq_len_);
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
      const Score doc_score = weight.score(fieldnorm_reader.fieldnorm_id(docs_[i]), freqs_[i]);
      if (std::isnan(doc_score)) continue;
      if (!found || doc_score > score) score = doc_score;
      found = true;
    }
  }
  block_max_score_cache_ = score;
  return score;
}

// Scores the documents in docs_, which after shallow_seek may belong to another block than the one
// block_max_score describes. Its cache is therefore cleared in load_block, when new documents
// arrive.
Score BlockSegmentPostings::loaded_block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight) {
  if (loaded_max_score_cache_) return *loaded_max_score_cache_;
  // Frequencies that were not read count 1, as the documents are scored.
  const bool freqs = freq_len_ >= doc_len_;
  Score best = 0.0f;
  for (size_t i = 0; i < doc_len_ && docs_[i] != TERMINATED; ++i) {
    // With `best` as the first argument, std::max keeps it when the score is NaN.
    best = std::max(best, weight.score(fieldnorm_reader.fieldnorm_id(docs_[i]), freqs ? freqs_[i] : 1));
  }
  loaded_max_score_cache_ = best;
  return best;
}

}  // namespace korvane
