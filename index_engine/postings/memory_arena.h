// `MemoryArena`: the append-only heap that holds a segment's in-memory terms
// and postings lists while the segment is built. Memory comes in zero-filled
// 1 MiB pages and is handed out by 32-bit addresses (`Addr`): page id in the
// high 12 bits, offset in the low 20. An object never spans two pages, and
// nothing is freed before the whole arena goes.
//
// With 12 bits of page id an arena holds at most 4096 pages; the last byte of
// the last page would read as the null address, so an arena refuses to grow
// past its 4096th page instead of handing out wrapped addresses. Its owner
// may set a lower page limit. An arena that cannot grow throws `ArenaFull`:
// what was being added when it filled is left half written, and the owner
// drops the arena.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace korvane {

using Addr = uint32_t;

inline constexpr Addr kNullAddr = 0xFFFFFFFF;
inline constexpr size_t kArenaPageNumBits = 20;
inline constexpr size_t kArenaPageSize = size_t{1} << kArenaPageNumBits;  // 1,048,576
inline constexpr size_t kArenaMaxPages = 4096;

inline constexpr uint32_t addr_page_id(Addr addr) { return addr >> kArenaPageNumBits; }
inline constexpr uint32_t addr_offset(Addr addr) { return addr & (kArenaPageSize - 1); }
inline constexpr Addr make_addr(uint32_t page_id, uint32_t offset) {
  return (page_id << kArenaPageNumBits) | offset;
}

// Thrown when an arena needs a page beyond its limit.
class ArenaFull : public std::length_error {
 public:
  ArenaFull() : std::length_error("memory arena is full") {}
};

class MemoryArena {
 public:
  // At most `max_pages` pages (1 to 4096).
  explicit MemoryArena(size_t max_pages = kArenaMaxPages);
  MemoryArena(MemoryArena&&) noexcept = default;
  MemoryArena& operator=(MemoryArena&&) noexcept = default;

  // `n` bytes in the last page, or at offset 0 of a new page when they do
  // not fit. `n` above one page stops the process (a caller fault); a page
  // beyond the limit throws `ArenaFull`.
  Addr allocate_space(size_t n);

  uint8_t* ptr(Addr addr) { return pages_[addr_page_id(addr)].data.get() + addr_offset(addr); }
  const uint8_t* ptr(Addr addr) const { return pages_[addr_page_id(addr)].data.get() + addr_offset(addr); }
  std::span<uint8_t> slice_mut(Addr addr, size_t len) { return {ptr(addr), len}; }
  std::span<const uint8_t> slice(Addr addr, size_t len) const { return {ptr(addr), len}; }

  uint32_t read_u32(Addr addr) const {
    uint32_t value;
    std::memcpy(&value, ptr(addr), 4);
    return le(value);
  }
  void write_u32(Addr addr, uint32_t value) {
    value = le(value);
    std::memcpy(ptr(addr), &value, 4);
  }

  size_t num_pages() const { return pages_.size(); }
  size_t fill_level_of_last_page() const { return pages_.back().len; }
  size_t mem_usage() const { return pages_.size() * kArenaPageSize; }
  // The bytes handed out, with the unused ends of full pages: what the arena
  // has written to. A page's zero fill comes from fresh system pages, so
  // the untouched rest of the last page costs nothing yet.
  size_t bytes_used() const { return (pages_.size() - 1) * kArenaPageSize + pages_.back().len; }
  size_t max_pages() const { return max_pages_; }

 private:
  static uint32_t le(uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(value);
    return value;
  }
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  struct Page {
    std::unique_ptr<uint8_t, FreeDeleter> data;
    size_t len = 0;
  };
  void add_page();

  std::vector<Page> pages_;
  size_t max_pages_;
};

}  // namespace korvane
