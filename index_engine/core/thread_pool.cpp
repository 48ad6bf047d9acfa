/*
 * Workers wait on one condition variable and take tasks from the front of a queue guarded by
 * `mutex_`. Stopping sets a flag under that mutex, wakes every worker and joins them.
 */
#include "index_engine/core/thread_pool.h"

#include <system_error>

#include <fmt/format.h>

namespace korvane {

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(size_t num_threads, std::string_view name_prefix) {
  if (num_threads == 0) return std::unexpected(EngineError::system_error("a thread pool needs at least one thread"));
  std::unique_ptr<ThreadPool> pool(new ThreadPool());
  try {
    pool->threads_.reserve(num_threads);
    for (size_t i = 0; i < num_threads; ++i) {
      // The raw pointer stays valid because the pool lives on the heap and joins its threads
      // before it goes.
      pool->threads_.emplace_back(fmt::format("{}{}", name_prefix, i), [p = pool.get()] { p->run_worker(); });
    }
  } catch (const std::system_error& e) {
    pool->stop_and_join();
    return std::unexpected(EngineError::system_error(e.what()));
  }
  return pool;
}

ThreadPool::~ThreadPool() { stop_and_join(); }

void ThreadPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::run_worker() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Reached with an empty queue only when stopping, so queued tasks are run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the lock, so other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace korvane
