#include "src/app/memory_tuning.h"

#include <malloc.h>

namespace quelto::app {
namespace {

// Enough for the indexing threads and the page's requests not to queue on one
// lock, few enough that free memory is not scattered over many arenas.
[[maybe_unused]] constexpr int kMaxArenas = 2;

// Above the blocks that are made and freed by the thousand (names, listings,
// postings pages), below the index writer's buffers.
[[maybe_unused]] constexpr int kMapThreshold = 4 << 20;

}  // namespace

void tune_allocator() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, kMaxArenas);
#endif
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace quelto::app
