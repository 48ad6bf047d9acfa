// A value that one holder at a time may use: `lock()` waits for the value and
// hands out a guard through which it is reached.
#pragma once

#include <mutex>
#include <utility>

namespace quelto::app {

template <class T>
class Locked {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Locked;
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  explicit Locked(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace quelto::app
