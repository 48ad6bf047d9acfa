/*
 * Creates the pool, passing on any failure, and puts it under shared ownership, so copies of an
 * executor use the same threads.
 */
#include "index_engine/core/executor.h"

namespace korvane {

Result<Executor> Executor::multi_thread(size_t num_threads, std::string_view name_prefix) {
  auto pool = ThreadPool::create(num_threads, name_prefix);
  if (!pool) return std::unexpected(std::move(pool.error()));
  return Executor(std::shared_ptr<ThreadPool>(std::move(*pool)));
}

}  // namespace korvane

