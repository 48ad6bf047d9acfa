#include "src/app/memory_tuning.h"

#include <malloc.h>

namespace quelto::app {
namespace {

// Enough for the indexing threads and the page's requests not to queue on one
// lock, few enough that free memory is not scattered over many arenas.
[[maybe_unused]] constexpr int kMaxArenas = 2;

}  // namespace

void limit_allocator_arenas() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, kMaxArenas);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace quelto::app
