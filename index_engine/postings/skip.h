// The skip entry of one full block of 128 documents: what a reader needs to
// step over the block without decoding it, and the block's best document for
// score bounds. Its size depends on what the field records:
//
//   last doc u32, doc bit width u8                         basic     5 bytes
//   + tf bit width u8, block-max fieldnorm id u8,
//     block-max tf u8 (min(tf, 255))                       freq      8 bytes
//   + tf sum u32 (before the two block-max bytes)          position 12 bytes
//
// in the order: last doc, doc width, tf width, tf sum, fieldnorm id, tf.
#pragma once

#include "index_engine/common/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index_engine/schema/field_options.h"

namespace korvane {

struct SkipEntry {
  uint32_t last_doc = 0;
  uint8_t doc_num_bits = 0;
  uint8_t tf_num_bits = 0;
  uint32_t tf_sum = 0;
  uint8_t block_wand_fieldnorm_id = 0;
  uint8_t block_wand_term_freq = 0;
};

constexpr size_t skip_entry_len(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic:
      return 5;
    case IndexRecordOption::Freq:
      return 8;
    case IndexRecordOption::Position:
      return 12;
  }
  return 12;
}

// Appends the entry's bytes for a field recording `option`.
void write_skip_entry(const SkipEntry& entry, IndexRecordOption option, std::vector<uint8_t>& out);
// Reads an entry from `bytes`, which must hold `skip_entry_len(option)`.
// Inline: a seek reads every entry it passes over.
inline SkipEntry read_skip_entry(const uint8_t* bytes, IndexRecordOption option) {
  SkipEntry entry;
  entry.last_doc = load_u32_le(bytes);
  entry.doc_num_bits = bytes[4];
  if (!has_freq(option)) return entry;
  entry.tf_num_bits = bytes[5];
  size_t at = 6;
  if (has_positions(option)) {
    entry.tf_sum = load_u32_le(bytes + 6);
    at = 10;
  }
  entry.block_wand_fieldnorm_id = bytes[at];
  entry.block_wand_term_freq = bytes[at + 1];
  return entry;
}

}  // namespace korvane
