/*
 * The writer collects term infos into blocks; flush_block() turns each into a block meta and a run
 * of bit-packed offsets from the block's first term. serialize() flushes the last, possibly
 * shorter block and writes header, metas and packed bytes. The reader slices those parts without
 * decoding them, and get() decodes a single entry on demand. The packing order in flush_block()
 * and the bit positions in get() must change together.
 */
#include "index_engine/termdict/term_info_store.h"

#include <algorithm>
#include <cstring>

#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

// A field can start up to 7 bits into its first byte, and 7 + 56 = 63 bits still fit one 8-byte
// load.
constexpr uint8_t kMaxBlockWidth = 56;
constexpr size_t kHeaderSize = 16;

uint8_t block_width(uint64_t span) {
  const uint8_t width = bits_needed(span);
  check(width <= kMaxBlockWidth, "assertion failed: num_bits <= 56");
  return width;
}

// Appends `value` to the block's entries; a value wider than its field means
// the caller's term infos were not contiguous.
void pack(BitPacker& packer, uint64_t value, uint8_t width, std::vector<uint8_t>& out) {
  // Also catches a start below the block's first: 90 against 100 wraps to a huge number that no
  // permitted width holds.
  check(value >> width == 0, "assertion failed: term info offsets within the block's span");
  packer.write(value, width, out);
}

DataCorruption unreadable_block_meta() {
  return DataCorruption::comment_only("Failed to deserialize terminfoblockmeta");
}

}  // namespace

void TermInfoBlockMeta::serialize(std::vector<uint8_t>& out) const {
  write_u64_le(offset, out);
  ref_term_info.serialize(out);
  out.push_back(doc_freq_nbits);
  out.push_back(postings_offset_nbits);
  out.push_back(positions_offset_nbits);
}

TermInfoBlockMeta TermInfoBlockMeta::deserialize(const uint8_t* bytes) {
  TermInfoBlockMeta meta;
  meta.offset = load_u64_le(bytes);
  ByteCursor cursor(bytes + 8, TermInfo::kSerializedSize);
  // The cursor spans exactly the 28 bytes a term info needs, so this cannot fail and the result is
  // dereferenced directly.
  meta.ref_term_info = *TermInfo::deserialize(cursor);
  meta.doc_freq_nbits = bytes[36];
  meta.postings_offset_nbits = bytes[37];
  meta.positions_offset_nbits = bytes[38];
  return meta;
}

void TermInfoStoreWriter::write_term_info(const TermInfo& info) {
  pending_.push_back(info);
  ++num_terms_;
  if (pending_.size() == kTermInfoBlockLen) flush_block();
}

// Needs at least one pending term, which both callers ensure.
void TermInfoStoreWriter::flush_block() {
  const TermInfo& ref = pending_.front();
  const TermInfo& last = pending_.back();
  uint32_t max_doc_freq = 0;
  // Starts at 1 because the first term's doc freq is kept whole in the meta and need not widen the
  // packed field.
  for (size_t j = 1; j < pending_.size(); ++j) max_doc_freq = std::max(max_doc_freq, pending_[j].doc_freq);
  // The offset is taken before this block adds any packed bytes. With contiguous ranges, the
  // distance from the first start to the last end is the largest offset in the block, so its width
  // holds every start too.
  const TermInfoBlockMeta meta{
      .offset = packed_.size(),
      .ref_term_info = ref,
      .doc_freq_nbits = block_width(max_doc_freq),
      .postings_offset_nbits = block_width(last.postings_range.end - ref.postings_range.start),
      .positions_offset_nbits = block_width(last.positions_range.end - ref.positions_range.start),
  };
  meta.serialize(block_metas_);

  BitPacker packer;
  for (size_t j = 1; j < pending_.size(); ++j) {
    const TermInfo& info = pending_[j];
    pack(packer, info.postings_range.start - ref.postings_range.start, meta.postings_offset_nbits, packed_);
    pack(packer, info.positions_range.start - ref.positions_range.start, meta.positions_offset_nbits, packed_);
    pack(packer, info.doc_freq, meta.doc_freq_nbits, packed_);
  }
  // The two closing ends sit where the next entry's starts would be, so get() finds the last
  // term's ends without a special case.
  pack(packer, last.postings_range.end - ref.postings_range.start, meta.postings_offset_nbits, packed_);
  pack(packer, last.positions_range.end - ref.positions_range.start, meta.positions_offset_nbits, packed_);
  // Padding to a whole byte is needed because the next block's offset counts bytes.
  packer.flush(packed_);
  pending_.clear();
}

IoResult<uint64_t> TermInfoStoreWriter::serialize(Writer& writer) {
  if (!pending_.empty()) flush_block();
  std::vector<uint8_t> header;
  write_u64_le(block_metas_.size(), header);
  write_u64_le(num_terms_, header);
  for (const std::vector<uint8_t>* part : {&header, &block_metas_, &packed_}) {
    if (auto written = writer.write_all(*part); !written) return std::unexpected(written.error());
  }
  return header.size() + block_metas_.size() + packed_.size();
}

Result<TermInfoStore> TermInfoStore::open(const OwnedBytes& bytes) {
  if (bytes.len() < kHeaderSize) return std::unexpected(EngineError(unexpected_eof()));
  const uint64_t metas_len = load_u64_le(bytes.data());
  const uint64_t num_terms = load_u64_le(bytes.data() + 8);
  // The header check above keeps this subtraction from wrapping, and comparing this way avoids
  // adding to an unchecked length.
  if (metas_len > bytes.len() - kHeaderSize) {
    return std::unexpected(DataCorruption::comment_only(
        "Term info store block metas of " + std::to_string(metas_len) + " bytes exceed the " +
        std::to_string(bytes.len() - kHeaderSize) + " bytes of the store after its header"));
  }
  return TermInfoStore(num_terms, bytes.slice(kHeaderSize, kHeaderSize + metas_len),
                       bytes.slice(kHeaderSize + metas_len, bytes.len()));
}

uint64_t TermInfoStore::read_field(uint64_t bit, uint8_t width) const {
  if (width == 0) return 0;
  const uint64_t byte = bit >> 3;
  const size_t len = packed_.len();
  if (byte + 8 <= len) return read_packed(packed_.data(), bit, width_mask(width));
  // Near the end: the missing bytes read as 0.
  uint8_t word[8] = {};
  // Fewer than 8 bytes remain here, so the copy fits the word. For bit 83 with 13 packed bytes,
  // byte 10 is the first, 3 bytes are copied and the shift below is 3.
  if (byte < len) std::memcpy(word, packed_.data() + byte, len - byte);
  return (load_u64_le(word) >> (bit & 7)) & width_mask(width);
}

Result<TermInfo> TermInfoStore::get(TermOrdinal ord) const {
  const uint64_t block = ord / kTermInfoBlockLen;
  const uint64_t j = ord % kTermInfoBlockLen;
  // The division counts whole metas only, so a truncated last one is never read. Ordinal 600 falls
  // in block 2 at j = 88.
  if (ord >= num_terms_ || block >= block_metas_.len() / TermInfoBlockMeta::kSerializedSize) {
    return std::unexpected(unreadable_block_meta());
  }
  const TermInfoBlockMeta meta =
      TermInfoBlockMeta::deserialize(block_metas_.data() + block * TermInfoBlockMeta::kSerializedSize);
  // The first term is complete in the meta, so no packed bytes are read for it.
  if (j == 0) return meta.ref_term_info;
  // Bounding the offset and widths first keeps the bit arithmetic and shifts below in range.
  if (meta.offset > packed_.len() || meta.doc_freq_nbits > kMaxBlockWidth ||
      meta.postings_offset_nbits > kMaxBlockWidth || meta.positions_offset_nbits > kMaxBlockWidth) {
    return std::unexpected(unreadable_block_meta());
  }
  const TermInfo& ref = meta.ref_term_info;
  const uint64_t base = meta.offset * 8;
  const uint64_t entry = meta.entry_bits();
  const uint64_t at = base + (j - 1) * entry;
  // A term ends where the next one starts, so its ends are read from the following entry. With
  // widths of 10, 8 and 5 bits an entry takes 23, and for j = 3 the starts lie at base + 46 and
  // the ends at base + 69.
  const uint64_t next = base + j * entry;
  const uint8_t postings_bits = meta.postings_offset_nbits;
  const uint8_t positions_bits = meta.positions_offset_nbits;
  TermInfo info;
  info.postings_range.start = ref.postings_range.start + read_field(at, postings_bits);
  info.positions_range.start = ref.positions_range.start + read_field(at + postings_bits, positions_bits);
  info.doc_freq = static_cast<uint32_t>(read_field(at + postings_bits + positions_bits, meta.doc_freq_nbits));
  info.postings_range.end = ref.postings_range.start + read_field(next, postings_bits);
  info.positions_range.end = ref.positions_range.start + read_field(next + postings_bits, positions_bits);
  return info;
}

}  // namespace korvane
