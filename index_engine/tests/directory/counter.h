// A thread-safe counter that tests wait on: threads bump it, the test waits
// until it reaches a value (with a generous bound, so a fault fails the
// test instead of hanging it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvane::testing {

class Counter {
 public:
  void bump() {
    {
      std::lock_guard lock(mutex_);
      ++value_;
    }
    changed_.notify_all();
  }
  int value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // True once the value is at least `target`.
  bool wait_for_at_least(int target) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return value_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int value_ = 0;
};

}  // namespace korvane::testing
