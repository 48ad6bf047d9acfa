// Decodes one term's postings a block of 128 documents at a time: full
// blocks are unpacked whole, the tail is read as VInts, and the skip reader
// steps over blocks without decoding them. Frequencies are decoded only when
// the field records them and the caller asks for them.
//
// Opening checks the term's bytes against what they announce (skip length,
// bit widths, block sizes, the tail's VInts, documents rising and below the
// segment's document count) and reports damage as `DataCorruption`. The
// bytes lie in a map of the file and may change after that (a disk handing
// back other bytes), so a full block is checked again when it is decoded:
// its bit widths and length against the term's bytes before unpacking,
// then its documents rising to the last one its skip entry names (with
// positions, its frequencies adding up to its entry's sum). A damaged one
// ends the postings there and marks them `is_damaged`, so that decoding
// never reads outside the term's bytes and no caller is ever handed a
// document the segment does not have.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/bitpacker/block_codec.h"
#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/postings/skip_reader.h"
#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/score.h"
#include "index_engine/schema/field_options.h"

namespace korvane {

enum class FreqReadingMode : uint8_t {
  NoFreq,    // the field records no frequencies; they read as 1
  SkipFreq,  // recorded but not asked for: stepped over, read as 1
  ReadFreq,  // decoded with the documents
};

FreqReadingMode freq_reading_mode(IndexRecordOption field_option, IndexRecordOption requested_option);

class BlockSegmentPostings {
 public:
  // Decodes the first block.
  // Every document must lie below `max_doc`, the segment's document count.
  static Result<BlockSegmentPostings> open(uint32_t doc_freq, const FileSlice& postings,
                                           IndexRecordOption field_option, IndexRecordOption requested_option,
                                           uint32_t max_doc = TERMINATED);
  // The same for postings `open` read before, with the same arguments,
  // without finding damage: the skip entries are checked again as `open`
  // checks them, the walk to the tail and its check are not repeated (the
  // tail is still checked as it is decoded). `announced_num_positions` is
  // what that opening found.
  static Result<BlockSegmentPostings> reopen(uint32_t doc_freq, const FileSlice& postings,
                                             IndexRecordOption field_option, IndexRecordOption requested_option,
                                             uint32_t max_doc, std::optional<uint64_t> announced_num_positions);
  // No document: doc freq 0, every slot `TERMINATED`.
  static BlockSegmentPostings empty();

  uint32_t doc_freq() const { return doc_freq_; }
  // Whether a block met on the way was damaged (the postings ended there).
  bool is_damaged() const { return damaged_; }
  // For a field with positions: the sum of the term's frequencies as the
  // postings announce it, which is the number of positions the term must
  // have.
  std::optional<uint64_t> announced_num_positions() const { return announced_num_positions_; }
  FreqReadingMode freq_reading_mode() const { return freq_reading_mode_; }
  std::span<const uint32_t> docs() const { return {docs_.data(), doc_len_}; }
  std::span<const uint32_t> freqs() const { return {freqs_.data(), freq_len_}; }
  DocId doc(size_t i) const { return docs_[i]; }
  uint32_t freq(size_t i) const { return freqs_[i]; }
  // All 128 slots; those past the block's last document hold `TERMINATED`.
  const std::array<uint32_t, kBlockLen>& doc_slots() const { return docs_; }

  // Moves to the next block and decodes it.
  void advance();
  // Moves the skip reader to the first block whose last document is at
  // least `target`, without decoding.
  void shallow_seek(DocId target);
  // Decodes the current block unless it is the one already decoded.
  void load_block();
  bool block_is_loaded() const { return loaded_offset_ == skip_reader_.byte_offset(); }
  DocId last_doc_in_block() const { return skip_reader_.last_doc_in_block(); }
  const SkipReader& skip_reader() const { return skip_reader_; }

  // The highest score a document of the current block can get, cached until
  // the block changes.
  Score block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight);
  // The highest score a document of the decoded block gets, found by
  // scoring each; cached until another block is decoded.
  Score loaded_block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight);

 private:
  BlockSegmentPostings() = default;
  // `open`, or `reopen` when `checked` holds what an earlier opening found.
  static Result<BlockSegmentPostings> open_checked(uint32_t doc_freq, const FileSlice& postings,
                                                   IndexRecordOption field_option,
                                                   IndexRecordOption requested_option, uint32_t max_doc,
                                                   const std::optional<std::optional<uint64_t>>& checked);
  // The tail's documents (and frequencies) from the block data at `offset`;
  // false when they run past the data or do not rise below `max_doc_`.
  bool decode_tail(const SkipReader& at, bool read_freqs);
  // The sum of the decoded tail's frequencies.
  uint64_t tail_freq_sum() const;
  // The checks of `open`: the announced blocks and tail fit the data, and
  // the blocks' last documents rise below `max_doc`.
  static bool blocks_fit(const OwnedBytes& skip_data, const OwnedBytes& block_data, uint32_t doc_freq,
                         IndexRecordOption field_option, uint32_t max_doc);
  // Whether the current full block's bit widths are ones the codec packs
  // and its bytes, from `offset` on, lie inside the block data.
  bool packed_block_fits(size_t offset, const SkipEntry& entry) const;
  // Whether the decoded full block agrees with its skip entry.
  bool packed_block_valid() const;
  // Whether the first document of the current block may be 0 (no block
  // before it).
  bool is_first_block() const { return skip_reader_.remaining_docs() == doc_freq_; }
  void mark_damaged();

  SkipReader skip_reader_;
  alignas(64) std::array<uint32_t, kBlockLen> docs_{};
  alignas(64) std::array<uint32_t, kBlockLen> freqs_{};
  size_t doc_len_ = 0;
  size_t freq_len_ = 0;
  OwnedBytes block_data_;
  std::optional<size_t> loaded_offset_;
  uint32_t doc_freq_ = 0;
  IndexRecordOption field_option_ = IndexRecordOption::Basic;
  FreqReadingMode freq_reading_mode_ = FreqReadingMode::NoFreq;
  std::optional<Score> block_max_score_cache_;
  std::optional<Score> loaded_max_score_cache_;
  uint32_t max_doc_ = TERMINATED;
  bool damaged_ = false;
  std::optional<uint64_t> announced_num_positions_;
};

}  // namespace korvane
