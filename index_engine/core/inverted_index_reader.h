// `InvertedIndexReader`: the read side of one field's inverted index in one
// segment: its term dictionary, its postings (the field's ".idx" part after
// the 8-byte token count) and its positions (the field's ".pos" part). It
// reads nothing until asked: postings and positions are decoded per term,
// on demand, from shared file slices. Immutable and shared by every query
// on the segment.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "index_engine/common/bitset.h"
#include "index_engine/common/error.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/postings/block_segment_postings.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/schema/field_options.h"
#include "index_engine/schema/term.h"
#include "index_engine/termdict/term_dictionary.h"
#include "index_engine/termdict/term_info.h"

namespace korvane {

class InvertedIndexReader {
 public:
  // `postings_slot` is the field's whole ".idx" part: the first 8 bytes are
  // the field's token count (u64 little-endian). A shorter part is an
  // `IoError` ("failed to fill whole buffer"). `max_doc` is the segment's
  // document count: a term info or posting beyond it is damage.
  static Result<InvertedIndexReader> open(TermDictionary terms, const FileSlice& postings_slot, FileSlice positions,
                                          IndexRecordOption record_option, uint32_t max_doc = TERMINATED);
  // No term, no token.
  static InvertedIndexReader empty(IndexRecordOption record_option);

  const TermDictionary& terms() const { return terms_; }
  uint64_t total_num_tokens() const { return total_num_tokens_; }
  IndexRecordOption record_option() const { return record_option_; }

  // The term must belong to this field; only its value bytes are looked up.
  // A document frequency above the segment's document count is
  // `DataCorruption`.
  Result<std::optional<TermInfo>> get_term_info(const Term& term) const;
  // Documents that hold the term, deleted ones included; 0 when absent.
  Result<uint32_t> doc_freq(const Term& term) const;

  // None when the term is absent. Postings read no more than both the
  // field's and the requested option hold.
  Result<std::optional<SegmentPostings>> read_postings(const Term& term, IndexRecordOption option) const;
  // A term info whose ranges end past this field's parts, or positions
  // that do not number the frequencies, are `DataCorruption`.
  Result<SegmentPostings> read_postings_from_terminfo(const TermInfo& term_info, IndexRecordOption option) const;
  Result<BlockSegmentPostings> read_block_postings_from_terminfo(const TermInfo& term_info,
                                                                 IndexRecordOption option) const;

  // The documents holding `term` (deleted ones included) as bits, read
  // once and kept while the reader lives, so that a term most documents
  // hold is tested per document instead of sought in its postings. None
  // when the term is absent, or when enough terms of the field are kept
  // already (the reader's size then stays bounded).
  Result<std::shared_ptr<const BitSet>> doc_bits(const Term& term) const;
  static constexpr size_t kMaxKeptDocBits = 8;

 private:
  InvertedIndexReader(TermDictionary terms, FileSlice postings, FileSlice positions, IndexRecordOption record_option,
                      uint64_t total_num_tokens, uint32_t max_doc)
      : terms_(std::move(terms)),
        postings_(std::move(postings)),
        positions_(std::move(positions)),
        record_option_(record_option),
        total_num_tokens_(total_num_tokens),
        max_doc_(max_doc),
        checked_(std::make_shared<CheckedPostings>()),
        kept_bits_(std::make_shared<KeptBits>()) {}

  // Postings of many blocks opened once without damage, by their term
  // info, with the positions their opening announced: opening them again
  // skips the walk to their tail and its check (their skip entries are
  // checked again: the file under the map may have changed since).
  struct TermInfoKey {
    uint32_t doc_freq;
    uint64_t start;
    uint64_t end;
    bool operator==(const TermInfoKey&) const = default;
  };
  struct TermInfoKeyHash {
    size_t operator()(const TermInfoKey& key) const { return std::hash<uint64_t>()(key.start * 31 + key.doc_freq); }
  };
  struct CheckedPostings {
    std::mutex mutex;
    std::unordered_map<TermInfoKey, std::optional<uint64_t>, TermInfoKeyHash> announced;
  };
  static constexpr size_t kMaxCheckedPostings = 4096;

  struct KeptBits {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const BitSet>> by_value;
  };

  TermDictionary terms_;
  FileSlice postings_;
  FileSlice positions_;
  IndexRecordOption record_option_;
  uint64_t total_num_tokens_;
  uint32_t max_doc_;
  std::shared_ptr<CheckedPostings> checked_;
  std::shared_ptr<KeptBits> kept_bits_;
};

}  // namespace korvane
