// A pause that ends early when the thread is asked to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quelto::files {

// Waits `how_long` or until `stop` is requested; false when stopped.
inline bool wait_or_stop(std::stop_token stop, std::chrono::milliseconds how_long) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, how_long, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace quelto::files
