// A fixed set of named worker threads that run submitted tasks in
// submission order, as threads become free. The pool belongs to one owner
// outside its tasks; destroying it lets the queued tasks finish and joins
// every thread. Tasks must not throw (the executor wraps them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread.h"
#include "index_engine/common/error.h"

namespace korvane {

class ThreadPool {
 public:
  // Thread i is named `name_prefix` + i. A pool the system cannot start, or
  // one of no thread, is a `SystemError`.
  static Result<std::unique_ptr<ThreadPool>> create(size_t num_threads, std::string_view name_prefix);

  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);
  size_t num_threads() const { return threads_.size(); }

 private:
  ThreadPool() = default;
  void run_worker();
  void stop_and_join();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<quelto::common::NamedThread> threads_;
};

}  // namespace korvane
