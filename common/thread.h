// Named threads: the logical name shows in log lines and diagnostics, its
// first 15 bytes are given to the operating system. A thread body never lets
// an exception escape: it is caught, logged under the target "thread", and
// the thread ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quelto::common {

// The calling thread's logical name ("" when it was never named).
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(std::string name, std::function<void()> body);
  NamedThread(NamedThread&&) noexcept = default;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();  // joins when still joinable

  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }
  void detach() { thread_.detach(); }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
};

// Starts a named thread that nobody joins.
void spawn_detached(std::string name, std::function<void()> body);

}  // namespace quelto::common
