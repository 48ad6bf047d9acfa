#include "index_engine/postings/memory_arena.h"

#include <new>

#include "index_engine/common/fatal.h"

namespace korvane {

MemoryArena::MemoryArena(size_t max_pages) : max_pages_(max_pages) {
  check(max_pages >= 1 && max_pages <= kArenaMaxPages, "memory arena: a page limit outside 1 to 4096");
  add_page();
}

void MemoryArena::add_page() {
  if (pages_.size() >= max_pages_) throw ArenaFull();
  // calloc: the zero fill is left to the system's fresh pages where it can.
  auto* data = static_cast<uint8_t*>(std::calloc(kArenaPageSize, 1));
  if (data == nullptr) throw std::bad_alloc();
  pages_.push_back(Page{std::unique_ptr<uint8_t, FreeDeleter>(data), 0});
}

Addr MemoryArena::allocate_space(size_t n) {
  check(n <= kArenaPageSize, "memory arena: an allocation larger than one page");
  Page* page = &pages_.back();
  // The last page keeps its last byte back: its address would be the null one.
  const size_t capacity = pages_.size() == kArenaMaxPages ? kArenaPageSize - 1 : kArenaPageSize;
  if (page->len + n > capacity) {
    add_page();
    page = &pages_.back();
  }
  const Addr addr = make_addr(static_cast<uint32_t>(pages_.size() - 1), static_cast<uint32_t>(page->len));
  page->len += n;
  return addr;
}

}  // namespace korvane
