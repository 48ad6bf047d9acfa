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

#include <bit>
#include <cstdint>
#include <cstring>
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
  // The VInt form of `value` (1 to 5 bytes). Called for every recorded
  // document and position, so the common case — the bytes fit where the
  // list ends — is handled here without the general block walk.
  void write_u32_vint(uint32_t value, MemoryArena& arena) {
    uint8_t buf[5];
    uint32_t n = 0;
    while (value >= 0x80) {
      buf[n++] = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
    }
    buf[n++] = static_cast<uint8_t>(value | 0x80);
    if (len + n <= kInlineLen) {
      std::memcpy(inline_bytes + len, buf, n);
      len += n;
    } else if (len > kInlineLen && n <= room_in_block()) {
      std::memcpy(arena.ptr(tail), buf, n);
      len += n;
      tail += n;
    } else {
      write({buf, n}, arena);
    }
  }
  // Appends every byte of the list to `out`, in order.
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;

 private:
  // Where the next byte goes and how many fit there, opening a block when
  // the current one is full.
  uint8_t* next_room(MemoryArena& arena, uint32_t& room);
  // Bytes left in the current block; only for a list past its inline bytes.
  // Blocks end where the length reaches the next power of two up to
  // `kMaxBlockLen`, then every multiple of it.
  uint32_t room_in_block() const {
    const uint32_t boundary =
        len <= kMaxBlockLen ? std::bit_ceil(len) : (len + kMaxBlockLen - 1) / kMaxBlockLen * kMaxBlockLen;
    return boundary - len;
  }
};

static_assert(sizeof(ExpullList) == 28);

}  // namespace korvane
