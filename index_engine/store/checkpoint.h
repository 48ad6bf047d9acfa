// `Checkpoint`: where one compressed block of the document store lies — its
// documents [doc_start, doc_end) and its bytes [byte_start, byte_end) — or,
// in the upper layers of the skip index, where one checkpoint block of the
// layer below lies. `CheckpointBlock` is a run of up to 8 consecutive
// checkpoints of one layer and its serialised form:
//
//   VInt n, VInt doc_start of the first, VInt byte_start of the first,
//   then n times VInt (doc_end − doc_start) and VInt (byte_end − byte_start)
//
// each checkpoint starting where the previous one ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index_engine/common/vint.h"

namespace korvane {

struct Checkpoint {
  uint32_t doc_start = 0;
  uint32_t doc_end = 0;  // exclusive
  uint64_t byte_start = 0;
  uint64_t byte_end = 0;  // exclusive

  // Whether this checkpoint starts exactly where `previous` ended, in
  // documents and in bytes.
  bool follows(const Checkpoint& previous) const {
    return previous.doc_end == doc_start && previous.byte_end == byte_start;
  }

  std::string debug() const;
  bool operator==(const Checkpoint&) const = default;
};

class CheckpointBlock {
 public:
  static constexpr size_t kFullLength = 8;

  CheckpointBlock() { checkpoints_.reserve(16); }

  // Stops the process unless `checkpoint` follows the last one held.
  void push(const Checkpoint& checkpoint);
  void clear() { checkpoints_.clear(); }

  size_t len() const { return checkpoints_.size(); }
  bool is_empty() const { return checkpoints_.empty(); }
  const Checkpoint& operator[](size_t i) const { return checkpoints_[i]; }
  const Checkpoint& front() const { return checkpoints_.front(); }
  const Checkpoint& back() const { return checkpoints_.back(); }

  // Appends the serialised form; the block must not be empty.
  void serialize(std::vector<uint8_t>& out) const;
  // Replaces the content with the block at the front of `cursor` and moves
  // the cursor past it. False (the block then empty) when the bytes end
  // early, hold no checkpoint, or describe ranges that overflow.
  bool deserialize(ByteCursor& cursor);

 private:
  std::vector<Checkpoint> checkpoints_;
};

}  // namespace korvane
