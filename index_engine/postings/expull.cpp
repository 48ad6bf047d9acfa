/*
 * Appends bytes to a list held in an inline head and linked arena blocks, and reads them back in
 * order. Writing fills whatever room the end has, then asks for more. Block sizes are not stored:
 * both directions derive them from the number of bytes before the block.
 */
#include "index_engine/postings/expull.h"

#include <algorithm>
#include <bit>
#include <cstring>


namespace korvane {
namespace {

// Capacity of the block that starts when the list reaches `len` bytes.
uint32_t block_capacity_at(uint32_t len) {
  return len <= ExpullList::kMaxBlockLen ? len : ExpullList::kMaxBlockLen;
}

}  // namespace

uint8_t* ExpullList::next_room(MemoryArena& arena, uint32_t& room) {
  if (len < kInlineLen) {
    room = kInlineLen - len;
    return inline_bytes + len;
  }
  if (len == kInlineLen) {
    const Addr block = arena.allocate_space(kInlineLen + 4);
    first_block = block;
    tail = block;
    room = kInlineLen;
    return arena.ptr(tail);
  }
  if (const uint32_t left = room_in_block(); left != 0) {
    room = left;
    return arena.ptr(tail);
  }
  // A full block leaves `tail` on its link bytes. At length 32 the first block of 16 is full, so
  // the next holds 32.
  const uint32_t capacity = block_capacity_at(len);
  const Addr block = arena.allocate_space(size_t{capacity} + 4);
  arena.write_u32(tail, block);  // the full block's link bytes
  tail = block;
  room = capacity;
  return arena.ptr(tail);
}

void ExpullList::write(std::span<const uint8_t> bytes, MemoryArena& arena) {
  while (!bytes.empty()) {
    const bool was_inline = len < kInlineLen;
    uint32_t room = 0;
    uint8_t* dst = next_room(arena, room);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, bytes.size()));
    std::memcpy(dst, bytes.data(), n);
    len += n;
    if (!was_inline) tail += n;
    bytes = bytes.subspan(n);
  }
}

void ExpullList::read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const {
  if (len <= kInlineLen) {
    out.insert(out.end(), inline_bytes, inline_bytes + len);
    return;
  }
  out.insert(out.end(), inline_bytes, inline_bytes + kInlineLen);
  Addr block = first_block;
  uint32_t total = kInlineLen;
  while (true) {
    const uint32_t capacity = block_capacity_at(total);
    const uint32_t n = std::min(capacity, len - total);
    const uint8_t* data = arena.ptr(block);
    out.insert(out.end(), data, data + n);
    total += capacity;
    // Must come before the link is read, as the last block's link is not yet written. Length 40
    // takes 16 inline bytes, 16, then 8 of 32.
    if (total >= len) return;
    block = arena.read_u32(block + capacity);
  }
}

}  // namespace korvane
