// The small pool of worker threads on which asynchronous commands run.
// Threads start on the first task. A task never lets an exception escape (it
// is caught and logged). The destructor lets the tasks already queued run,
// then joins the workers, so a pool is owned by one object outside its own
// tasks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/thread.h"

namespace quelto::app {

class TaskPool {
 public:
  explicit TaskPool(size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

  // Two workers at least, four at most.
  static size_t default_size();

 private:
  void work();

  const size_t size_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<common::NamedThread> workers_;
};

}  // namespace quelto::app
