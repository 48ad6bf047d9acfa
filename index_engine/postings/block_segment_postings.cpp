#include "index_engine/postings/block_segment_postings.h"

#include <algorithm>
#include <cmath>

#include "index_engine/common/vint.h"

namespace korvane {
namespace {

DataCorruption damaged_postings(std::string what) {
  return DataCorruption::comment_only("postings of a term are damaged: " + what);
}

}  // namespace

FreqReadingMode freq_reading_mode(IndexRecordOption field_option, IndexRecordOption requested_option) {
  if (!has_freq(field_option)) return FreqReadingMode::NoFreq;
  if (!has_freq(requested_option)) return FreqReadingMode::SkipFreq;
  return FreqReadingMode::ReadFreq;
}

bool BlockSegmentPostings::blocks_fit(const OwnedBytes& skip_data, const OwnedBytes& block_data, uint32_t doc_freq,
                                      IndexRecordOption field_option) {
  const size_t num_blocks = doc_freq / kBlockLen;
  const size_t entry_len = skip_entry_len(field_option);
  if (skip_data.len() != num_blocks * entry_len) return false;
  size_t offset = 0;
  for (size_t block = 0; block < num_blocks; ++block) {
    const SkipEntry entry = read_skip_entry(skip_data.data() + block * entry_len, field_option);
    if (entry.doc_num_bits > 32 || entry.tf_num_bits > 32) return false;
    offset += packed_block_len(entry.doc_num_bits) + packed_block_len(entry.tf_num_bits);
    if (offset > block_data.len()) return false;
  }
  return true;
}

Result<BlockSegmentPostings> BlockSegmentPostings::open(uint32_t doc_freq, const FileSlice& postings,
                                                        IndexRecordOption field_option,
                                                        IndexRecordOption requested_option) {
  auto bytes = postings.read_bytes();
  if (!bytes) return std::unexpected(EngineError(bytes.error()));
  OwnedBytes skip_data;
  OwnedBytes block_data = *bytes;
  if (doc_freq >= kBlockLen) {
    ByteCursor cursor = bytes->as_slice();
    auto skip_len = read_vint_u64(cursor);
    if (!skip_len) return std::unexpected(EngineError(skip_len.error()));
    const size_t header_len = bytes->len() - cursor.size();
    if (*skip_len > cursor.size()) return std::unexpected(EngineError(damaged_postings("skip data past the end")));
    skip_data = bytes->slice(header_len, header_len + static_cast<size_t>(*skip_len));
    block_data = bytes->slice(header_len + static_cast<size_t>(*skip_len), bytes->len());
    if (!blocks_fit(skip_data, block_data, doc_freq, field_option)) {
      return std::unexpected(EngineError(damaged_postings("skip entries do not match the blocks")));
    }
  }
  BlockSegmentPostings result;
  result.skip_reader_ = SkipReader(skip_data, doc_freq, field_option);
  result.block_data_ = std::move(block_data);
  result.doc_freq_ = doc_freq;
  result.field_option_ = field_option;
  result.freq_reading_mode_ = korvane::freq_reading_mode(field_option, requested_option);
  if (doc_freq >= kBlockLen && doc_freq % kBlockLen != 0) {
    // The tail lies past every full block; check it now, while an error can
    // still be reported.
    SkipReader probe = result.skip_reader_;
    while (probe.is_packed()) probe.advance();
    if (!result.decode_tail(probe.byte_offset(), probe.tail_len(), has_freq(field_option))) {
      return std::unexpected(EngineError(damaged_postings("the last documents run past the end")));
    }
  }
  result.docs_.fill(TERMINATED);
  result.freqs_.fill(1);
  result.doc_len_ = 0;
  result.freq_len_ = 0;
  if (!result.skip_reader_.is_packed()) {
    result.loaded_offset_ = result.skip_reader_.byte_offset();
    if (!result.decode_tail(result.skip_reader_.byte_offset(), result.skip_reader_.tail_len(),
                            result.freq_reading_mode_ == FreqReadingMode::ReadFreq)) {
      return std::unexpected(EngineError(damaged_postings("the documents run past the end")));
    }
    return result;
  }
  result.load_block();
  return result;
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  BlockSegmentPostings result;
  result.docs_.fill(TERMINATED);
  result.freqs_.fill(1);
  result.loaded_offset_ = result.skip_reader_.byte_offset();
  return result;
}

bool BlockSegmentPostings::decode_tail(size_t offset, uint32_t num_docs, bool read_freqs) {
  docs_.fill(TERMINATED);
  doc_len_ = num_docs;
  if (read_freqs) {
    freqs_.fill(TERMINATED);
    freq_len_ = num_docs;
  }
  if (num_docs == 0) return true;
  if (offset > block_data_.len()) return false;
  ByteCursor cursor = block_data_.as_slice().subspan(offset);
  uint32_t doc = skip_reader_.last_doc_in_previous_block();
  for (uint32_t i = 0; i < num_docs; ++i) {
    auto delta = read_vint_u64(cursor);
    if (!delta || *delta > UINT32_MAX) return false;
    doc += static_cast<uint32_t>(*delta);
    docs_[i] = doc;
  }
  if (!read_freqs) return true;
  for (uint32_t i = 0; i < num_docs; ++i) {
    auto tf = read_vint_u64(cursor);
    if (!tf || *tf > UINT32_MAX) return false;
    freqs_[i] = static_cast<uint32_t>(*tf);
  }
  return true;
}

void BlockSegmentPostings::advance() {
  skip_reader_.advance();
  block_max_score_cache_.reset();
  load_block();
}

void BlockSegmentPostings::shallow_seek(DocId target) {
  if (skip_reader_.seek(target)) block_max_score_cache_.reset();
}

void BlockSegmentPostings::load_block() {
  const size_t offset = skip_reader_.byte_offset();
  if (loaded_offset_ == offset) return;
  loaded_offset_ = offset;
  if (skip_reader_.is_packed()) {
    const BlockCodec& codec = BlockCodec::best();
    const SkipEntry& entry = skip_reader_.entry();
    const std::span<const uint8_t> data = block_data_.as_slice().subspan(offset);
    codec.decompress_sorted(skip_reader_.last_doc_in_previous_block(), data, entry.doc_num_bits, docs_);
    doc_len_ = kBlockLen;
    if (freq_reading_mode_ == FreqReadingMode::ReadFreq) {
      codec.decompress(data.subspan(packed_block_len(entry.doc_num_bits)), entry.tf_num_bits, freqs_);
      freq_len_ = kBlockLen;
    }
    return;
  }
  // Checked when the postings were opened; a failure cannot happen here, and
  // would leave an empty block.
  if (!decode_tail(offset, skip_reader_.tail_len(), freq_reading_mode_ == FreqReadingMode::ReadFreq)) {
    docs_.fill(TERMINATED);
    doc_len_ = 0;
    freq_len_ = 0;
  }
}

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

}  // namespace korvane
