// The term infos of one field's dictionary, by term ordinal, in blocks of
// 256 consecutive ordinals. Each block keeps its first term info whole in a
// 39-byte block meta (offset of its packed entries u64, the 28-byte term
// info, then the doc-freq, postings-offset and positions-offset bit widths);
// the other terms store only their postings and positions starts relative
// to the first term's, and their doc freq, bit-packed, followed by the last
// term's two ends. This works because the postings and positions of
// consecutive terms are contiguous.
//
// Layout: block-meta length m u64, number of terms u64, the block metas,
// the packed entries of all blocks one after another (blocks end on a byte
// but are not aligned).
//
// Reading a term info costs one block meta and at most five unaligned 8-byte
// loads; packed bytes past the end read as 0 without being loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/owned_bytes.h"
#include "index_engine/common/writer.h"
#include "index_engine/termdict/term_info.h"

namespace korvane {

inline constexpr size_t kTermInfoBlockLen = 256;

struct TermInfoBlockMeta {
  static constexpr size_t kSerializedSize = 39;

  uint64_t offset = 0;
  TermInfo ref_term_info;
  uint8_t doc_freq_nbits = 0;
  uint8_t postings_offset_nbits = 0;
  uint8_t positions_offset_nbits = 0;

  void serialize(std::vector<uint8_t>& out) const;
  // From 39 bytes the caller has checked.
  static TermInfoBlockMeta deserialize(const uint8_t* bytes);
  // Bits taken by one term's entry.
  uint64_t entry_bits() const { return uint64_t{doc_freq_nbits} + postings_offset_nbits + positions_offset_nbits; }
};

class TermInfoStoreWriter {
 public:
  TermInfoStoreWriter() { pending_.reserve(kTermInfoBlockLen); }

  // Appends the term info of the next ordinal.
  void write_term_info(const TermInfo& info);
  // Writes the whole store and returns its length in bytes.
  IoResult<uint64_t> serialize(Writer& writer);

  uint64_t num_terms() const { return num_terms_; }

 private:
  void flush_block();

  std::vector<uint8_t> block_metas_;
  std::vector<uint8_t> packed_;
  std::vector<TermInfo> pending_;
  uint64_t num_terms_ = 0;
};

class TermInfoStore {
 public:
  // An empty store.
  TermInfoStore() = default;

  // Reads the header of the store bytes. Fewer than 16 bytes fail with the
  // I/O error UnexpectedEof; block metas longer than the store are
  // `DataCorruption`.
  static Result<TermInfoStore> open(const OwnedBytes& bytes);

  uint64_t num_terms() const { return num_terms_; }

  // The term info of `ord`. An ordinal at or beyond the number of terms, or a
  // block meta that cannot be read, is `DataCorruption`.
  Result<TermInfo> get(TermOrdinal ord) const;

 private:
  TermInfoStore(uint64_t num_terms, OwnedBytes block_metas, OwnedBytes packed)
      : num_terms_(num_terms), block_metas_(std::move(block_metas)), packed_(std::move(packed)) {}

  // The field of `width` bits at bit `bit` of the packed entries.
  uint64_t read_field(uint64_t bit, uint8_t width) const;

  uint64_t num_terms_ = 0;
  OwnedBytes block_metas_;
  OwnedBytes packed_;
};

}  // namespace korvane
