/*
 * Encodes a skip entry in the order `read_skip_entry` decodes it, stopping early for options that
 * record less; `skip_entry_len` must agree with both.
 */
#include "index_engine/postings/skip.h"

#include "index_engine/common/vint.h"

namespace korvane {

void write_skip_entry(const SkipEntry& entry, IndexRecordOption option, std::vector<uint8_t>& out) {
  write_u32_le(entry.last_doc, out);
  write_u8(entry.doc_num_bits, out);
  if (!has_freq(option)) return;
  write_u8(entry.tf_num_bits, out);
  if (has_positions(option)) write_u32_le(entry.tf_sum, out);
  write_u8(entry.block_wand_fieldnorm_id, out);
  write_u8(entry.block_wand_term_freq, out);
}

}  // namespace korvane
