/*
 * Feeds queued callables to a fixed set of named threads. `submit` and the workers meet at one
 * queue under `mutex_`, and tasks run with the mutex released, so a task may itself call `submit`.
 */
#include "src/app/task_pool.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

#include "common/log.h"

namespace quelto::app {

TaskPool::TaskPool(size_t threads) : size_(std::max<size_t>(threads, 1)) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // The mutex must be free by now: workers need it to take the remaining tasks and to leave their
  // loop.
  workers_.clear();  // joins
}

size_t TaskPool::default_size() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4); }

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock, so that two first calls at once cannot both start a set of threads.
    if (workers_.empty())
      for (size_t i = 0; i < size_; ++i)
        workers_.emplace_back("async-worker-" + std::to_string(i), [this] { work(); });
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log::error("app::tasks", "a task stopped by an unexpected failure: {}", e.what());
    } catch (...) {
      log::error("app::tasks", "a task stopped by an unexpected failure");
    }
  }
}

}  // namespace quelto::app
