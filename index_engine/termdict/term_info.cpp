/*
 * Converts a term info to and from its fixed-size record, storing each range as a start and a
 * 32-bit length and rebuilding the end on reading.
 */
#include "index_engine/termdict/term_info.h"

#include <limits>

#include "index_engine/common/fatal.h"

namespace korvane {

void TermInfo::serialize(std::vector<uint8_t>& out) const {
  constexpr uint64_t kMaxLen = std::numeric_limits<uint32_t>::max();
  // Checked before the narrowing casts below, which would silently drop the high bits of a longer
  // length.
  check(postings_range.len() <= kMaxLen, "assertion failed: postings_range.len() <= u32::MAX");
  check(positions_range.len() <= kMaxLen, "assertion failed: positions_range.len() <= u32::MAX");
  write_u32_le(doc_freq, out);
  write_u64_le(postings_range.start, out);
  write_u32_le(static_cast<uint32_t>(postings_range.len()), out);
  write_u64_le(positions_range.start, out);
  write_u32_le(static_cast<uint32_t>(positions_range.len()), out);
}

IoResult<TermInfo> TermInfo::deserialize(ByteCursor& cursor) {
  if (cursor.size() < kSerializedSize) {
    // Short input also empties the cursor, so the caller cannot go on reading the leftover bytes.
    cursor = {};
    return std::unexpected(unexpected_eof());
  }
  TermInfo info;
  info.doc_freq = load_u32_le(cursor.data());
  info.postings_range.start = load_u64_le(cursor.data() + 4);
  // The end is start plus length: start 1000 and length 50 give [1000, 1050).
  info.postings_range.end = info.postings_range.start + load_u32_le(cursor.data() + 12);
  info.positions_range.start = load_u64_le(cursor.data() + 16);
  info.positions_range.end = info.positions_range.start + load_u32_le(cursor.data() + 24);
  cursor = cursor.subspan(kSerializedSize);
  return info;
}

}  // namespace korvane
