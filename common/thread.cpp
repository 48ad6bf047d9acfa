/*
 * Gives threads a logical name and runs their bodies behind a catch. Both ways of starting one go
 * through `run_named`, which sets the name before the body runs.
 */
#include "common/thread.h"

#include <pthread.h>

#include <exception>

#include "common/log.h"

namespace quelto::common {
namespace {

thread_local std::string t_name;

void run_named(const std::string& name, const std::function<void()>& body) {
  set_current_thread_name(name);
  try {
    body();
  } catch (const std::exception& e) {
    log::error("thread", "thread '{}' stopped by an unexpected failure: {}", name, e.what());
  } catch (...) {
    log::error("thread", "thread '{}' stopped by an unexpected failure", name);
  }
}

}  // namespace

const std::string& current_thread_name() { return t_name; }

void set_current_thread_name(std::string name) {
  t_name = std::move(name);
  // Linux takes at most 16 bytes with the closing zero; a longer name makes the call fail and sets
  // nothing.
  const std::string os_name = t_name.substr(0, 15);
  pthread_setname_np(pthread_self(), os_name.c_str());
}

NamedThread::NamedThread(std::string name, std::function<void()> body)
    : thread_([name = std::move(name), body = std::move(body)] { run_named(name, body); }) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  // Assigning to a `std::thread` that is still joinable ends the process, so the old thread is
  // waited for first.
  if (thread_.joinable()) thread_.join();
  thread_ = std::move(other.thread_);
  return *this;
}

NamedThread::~NamedThread() {
  if (thread_.joinable()) thread_.join();
}

void spawn_detached(std::string name, std::function<void()> body) {
  std::thread([name = std::move(name), body = std::move(body)] { run_named(name, body); }).detach();
}

}  // namespace quelto::common
