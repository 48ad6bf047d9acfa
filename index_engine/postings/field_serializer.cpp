/*
 * Turns one field's terms and documents into postings bytes, a dictionary entry per term and, for
 * a field with positions, a position stream. Documents gather in a 128-slot buffer that is packed
 * each time it fills; the rest is written as VInts when the term closes. Packed data and skip
 * entries wait in memory until then, because the skip data goes first and its length is known only
 * at the end. The term's byte ranges go to the dictionary last.
 */
#include "index_engine/postings/field_serializer.h"

#include <algorithm>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/postings/skip.h"

namespace korvane {

IoResult<FieldSerializer> FieldSerializer::create(Writer& term_write, Writer& postings_write,
                                                  Writer& positions_write, IndexRecordOption mode,
                                                  uint64_t total_num_tokens,
                                                  std::optional<FieldNormReader> fieldnorm_reader) {
  std::vector<uint8_t> header;
  // These eight bytes are not counted in `postings_written_`, so the ranges kept for terms count
  // from 0 just after the header.
  write_u64_le(total_num_tokens, header);
  if (auto r = postings_write.write_all(header); !r) return std::unexpected(r.error());
  auto dictionary = TermDictionaryBuilder::create(term_write);
  if (!dictionary) return std::unexpected(dictionary.error());
  std::optional<PositionSerializer> positions;
  if (has_positions(mode)) positions.emplace(positions_write);
  return FieldSerializer(postings_write, std::move(*dictionary), mode, std::move(fieldnorm_reader),
                         std::move(positions));
}

FieldSerializer::FieldSerializer(Writer& postings_write, TermDictionaryBuilder dictionary, IndexRecordOption mode,
                                 std::optional<FieldNormReader> fieldnorm_reader,
                                 std::optional<PositionSerializer> positions)
    : postings_write_(&postings_write),
      dictionary_(std::move(dictionary)),
      mode_(mode),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      positions_(std::move(positions)) {}

IoResult<TermOrdinal> FieldSerializer::new_term(std::span<const uint8_t> term_value, uint32_t /*term_doc_freq*/) {
  check(!term_open_, "Called new_term, while the previous term was not closed.");
  term_open_ = true;
  block_len_ = 0;
  last_encoded_doc_ = 0;
  const uint64_t positions_at = positions_ ? positions_->written_bytes() : 0;
  // Both ranges start empty at the current ends of output; closing the term moves their ends. The
  // document count grows in `write_doc`, not from the argument.
  term_info_ = TermInfo{0, {postings_written_, postings_written_}, {positions_at, positions_at}};
  if (auto r = dictionary_.insert_key(term_value); !r) {
    return std::unexpected(IoError(IoErrorKind::Other, r.error().message()));
  }
  const TermOrdinal ordinal = num_terms_++;
  scored_term_ = has_freq(mode_) && fieldnorm_reader_ && fieldnorm_reader_->num_docs() != 0;
  return ordinal;
}

void FieldSerializer::write_doc(uint32_t doc, uint32_t term_freq, std::span<const uint32_t> position_deltas) {
  ++term_info_.doc_freq;
  docs_[block_len_] = doc;
  term_freqs_[block_len_] = term_freq;
  ++block_len_;
  // Packing at once leaves fewer than 128 documents for the tail: 130 documents give one block and
  // a tail of 2, 128 give an empty tail.
  if (block_len_ == kBlockLen) encode_block();
  if (positions_) {
    check(position_deltas.size() == term_freq, "assertion failed: the positions of a document must number its term frequency");
    positions_->write_positions_delta(position_deltas);
  }
}

// Takes the two extremes independently, so the pair may match no document: (norm id 5, frequency
// 1) and (9, 7) give (5, 7). It reads all 128 slots, so it needs a full block.
std::pair<uint8_t, uint32_t> FieldSerializer::block_max() const {
  if (!scored_term_) return {0, 0};
  // Searches score with the average length over all segments, not this
  // segment's: the block's best document here need not be the best there.
  // The shortest length with the largest frequency bounds every document's
  // score under any average length.
  uint8_t min_id = fieldnorm_reader_->fieldnorm_id(docs_[0]);
  uint32_t max_tf = term_freqs_[0];
  for (size_t i = 1; i < kBlockLen; ++i) {
    min_id = std::min(min_id, fieldnorm_reader_->fieldnorm_id(docs_[i]));
    max_tf = std::max(max_tf, term_freqs_[i]);
  }
  return {min_id, max_tf};
}

void FieldSerializer::encode_block() {
  const BlockCodec& codec = BlockCodec::best();
  SkipEntry entry;
  entry.last_doc = docs_[kBlockLen - 1];
  entry.doc_num_bits = codec.num_bits_sorted(last_encoded_doc_, docs_);
  size_t at = postings_buffer_.size();
  postings_buffer_.resize(at + packed_block_len(entry.doc_num_bits));
  codec.compress_sorted(last_encoded_doc_, docs_, entry.doc_num_bits, std::span(postings_buffer_).subspan(at));
  // Moved only after packing, which measures the first gap from the previous block's last
  // document; the next block or the tail starts from here.
  last_encoded_doc_ = entry.last_doc;
  if (has_freq(mode_)) {
    entry.tf_num_bits = codec.num_bits(term_freqs_);
    at = postings_buffer_.size();
    postings_buffer_.resize(at + packed_block_len(entry.tf_num_bits));
    codec.compress(term_freqs_, entry.tf_num_bits, std::span(postings_buffer_).subspan(at));
    for (uint32_t tf : term_freqs_) entry.tf_sum += tf;
    const auto [id, tf] = block_max();
    entry.block_wand_fieldnorm_id = id;
    // Clamped before narrowing to one byte: 300 becomes 255, where a bare cast would leave 44.
    entry.block_wand_term_freq = static_cast<uint8_t>(std::min<uint32_t>(tf, 255));
  }
  write_skip_entry(entry, mode_, skip_buffer_);
  block_len_ = 0;
}

// After a block ending at 200, documents 203 and 210 are written as gaps 3 and 7, then their
// frequencies follow together. Without a full block the first gap is the document itself.
void FieldSerializer::encode_tail() {
  uint32_t previous = last_encoded_doc_;
  for (size_t i = 0; i < block_len_; ++i) {
    write_vint_u64(docs_[i] - previous, postings_buffer_);
    previous = docs_[i];
  }
  if (has_freq(mode_)) {
    for (size_t i = 0; i < block_len_; ++i) write_vint_u64(term_freqs_[i], postings_buffer_);
  }
  block_len_ = 0;
}

// Does nothing when no term is open, so `close` may call it either way. A failed write returns
// early with the term still open, and a further `new_term` then fails its check.
IoResult<void> FieldSerializer::close_term() {
  if (!term_open_) return {};
  encode_tail();
  if (term_info_.doc_freq >= kBlockLen) {
    std::vector<uint8_t> skip_len;
    write_vint_u64(skip_buffer_.size(), skip_len);
    if (auto r = postings_write_->write_all(skip_len); !r) return r;
    if (auto r = postings_write_->write_all(skip_buffer_); !r) return r;
    postings_written_ += skip_len.size() + skip_buffer_.size();
  }
  if (auto r = postings_write_->write_all(postings_buffer_); !r) return r;
  postings_written_ += postings_buffer_.size();
  skip_buffer_.clear();
  postings_buffer_.clear();
  scored_term_ = false;
  term_info_.postings_range.end = postings_written_;
  if (positions_) {
    if (auto r = positions_->close_term(); !r) return r;
    term_info_.positions_range.end = positions_->written_bytes();
  }
  if (auto r = dictionary_.insert_value(term_info_); !r) return r;
  term_open_ = false;
  return {};
}

IoResult<void> FieldSerializer::close() && {
  if (auto r = close_term(); !r) return r;
  if (positions_) {
    if (auto r = positions_->close(); !r) return r;
  }
  return std::move(dictionary_).finish();
}

}  // namespace korvane
