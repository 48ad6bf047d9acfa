// `ExpullList`: a growable byte list for one term's postings while a segment
// is built. The first 16 bytes live inline in the list's head (which itself
// lives in the term's recorder); the rest goes to arena blocks of 16, 32, 64,
// ..., 32768 bytes and 32768 for every further block, each followed by the
// 4-byte address of the next block. Rare terms need no block at all, frequent
// terms few links, and appending never moves bytes already written.
//
// The head is a plain 28-byte record copied byte for byte in and out of the
// arena: length u32, tail `Addr`, 16 inline bytes, first block `Addr`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index_engine/postings/memory_arena.h"

namespace korvane {

struct ExpullList {
  static constexpr uint32_t kInlineLen = 16;
  static constexpr uint32_t kMaxBlockLen = 32768;

  uint32_t len = 0;
  Addr tail = kNullAddr;
  uint8_t inline_bytes[kInlineLen] = {};
  Addr first_block = 0;

  void write(std::span<const uint8_t> bytes, MemoryArena& arena);
  // The VInt form of `value` (1 to 5 bytes).
  void write_u32_vint(uint32_t value, MemoryArena& arena);
  // Appends every byte of the list to `out`, in order.
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;

 private:
  // Where the next byte goes and how many fit there, opening a block when
  // the current one is full.
  uint8_t* next_room(MemoryArena& arena, uint32_t& room);
};

static_assert(sizeof(ExpullList) == 28);

}  // namespace korvane
