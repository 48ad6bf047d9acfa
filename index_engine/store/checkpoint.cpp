/*
 * Checks and encodes runs of adjoining checkpoints. Because push insists that each starts where
 * the last one ended, serialize stores only the first start and then lengths, and deserialize
 * rebuilds the ranges by summing them.
 */
#include "index_engine/store/checkpoint.h"

#include <limits>

#include "index_engine/common/fatal.h"

namespace korvane {

std::string Checkpoint::debug() const {
  return "(doc=[" + std::to_string(doc_start) + ".." + std::to_string(doc_end) + "), bytes=[" +
         std::to_string(byte_start) + ".." + std::to_string(byte_end) + "))";
}

void CheckpointBlock::push(const Checkpoint& checkpoint) {
  if (!checkpoints_.empty()) {
    check(checkpoint.follows(checkpoints_.back()), "assertion failed: checkpoint.follows(prev_checkpoint)");
  }
  checkpoints_.push_back(checkpoint);
}

void CheckpointBlock::serialize(std::vector<uint8_t>& out) const {
  write_vint_u64(checkpoints_.size(), out);
  // Documents [10, 15) and [15, 18) at bytes [100, 140) and [140, 200) are written as 2, 10, 100,
  // 5, 40, 3, 60.
  write_vint_u64(checkpoints_.front().doc_start, out);
  write_vint_u64(checkpoints_.front().byte_start, out);
  for (const Checkpoint& checkpoint : checkpoints_) {
    write_vint_u64(checkpoint.doc_end - checkpoint.doc_start, out);
    write_vint_u64(checkpoint.byte_end - checkpoint.byte_start, out);
  }
}

bool CheckpointBlock::deserialize(ByteCursor& cursor) {
  checkpoints_.clear();
  auto count = read_vint_u64(cursor);
  auto doc = read_vint_u64(cursor);
  auto byte = read_vint_u64(cursor);
  if (!count || !doc || !byte || *count == 0 || *doc > std::numeric_limits<uint32_t>::max()) return false;
  uint64_t doc_start = *doc;
  uint64_t byte_start = *byte;
  // The count is not used to reserve memory; one larger than the data ends in a failed read.
  for (uint64_t i = 0; i < *count; ++i) {
    auto num_docs = read_vint_u64(cursor);
    auto num_bytes = read_vint_u64(cursor);
    // Compared by subtraction so that the test itself cannot wrap: with doc_start at 4294967290,
    // at most 5 more documents fit.
    if (!num_docs || !num_bytes || *num_docs > std::numeric_limits<uint32_t>::max() - doc_start ||
        *num_bytes > std::numeric_limits<uint64_t>::max() - byte_start) {
      checkpoints_.clear();
      return false;
    }
    const uint64_t doc_end = doc_start + *num_docs;
    const uint64_t byte_end = byte_start + *num_bytes;
    checkpoints_.push_back(
        {static_cast<uint32_t>(doc_start), static_cast<uint32_t>(doc_end), byte_start, byte_end});
    doc_start = doc_end;
    byte_start = byte_end;
  }
  return true;
}

}  // namespace korvane
