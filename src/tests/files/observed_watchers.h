// The machine's watchers as a test sees them: it learns once a watch is in
// place and which reports the watcher has read, and can hold the reader
// after its first report until it lets it go (the kernel's queue of reports
// then fills behind it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/platform/fs_events.h"

namespace quelto::files {

class ObservedWatchers final : public platform::FsWatchers {
 public:
  std::expected<std::unique_ptr<platform::FsEventSource>, common::IoError> watch(std::string_view root) const override {
    auto source = platform::system_fs_watchers().watch(root);
    if (!source) return source;
    in_place_.count_down();
    return std::make_unique<Source>(std::move(*source), *this);
  }
  void wait_in_place() const { in_place_.wait(); }

  // Whether the reader read a report of `path` before a generous limit.
  bool wait_for_report(const std::string& path) {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, std::chrono::seconds(60), [&] { return reported_.contains(path); });
  }

  // The reader stops after its first report until `release`.
  void hold_after_first_report() { hold_ = true; }
  void wait_holding() { holding_.wait(); }
  void release() { released_.count_down(); }

 private:
  class Source final : public platform::FsEventSource {
   public:
    Source(std::unique_ptr<platform::FsEventSource> inner, const ObservedWatchers& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    std::expected<std::optional<platform::FsEvent>, common::IoError> next_until(std::stop_token stop,
                                                                               Deadline deadline) override {
      if (owner_.hold_ && delivered_ == 1) {
        owner_.holding_.count_down();
        owner_.released_.wait();
      }
      auto event = inner_->next_until(stop, deadline);
      if (event && *event) {
        ++delivered_;
        std::lock_guard lock(owner_.mutex_);
        if ((*event)->path) owner_.reported_.insert(*(*event)->path);
        owner_.read_.notify_all();
      }
      return event;
    }
    std::optional<std::vector<std::string>> changed_folders() override { return inner_->changed_folders(); }

   private:
    std::unique_ptr<platform::FsEventSource> inner_;
    const ObservedWatchers& owner_;
    size_t delivered_ = 0;
  };

  mutable std::latch in_place_{1};
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable std::set<std::string> reported_;
  std::atomic<bool> hold_ = false;
  mutable std::latch holding_{1};
  mutable std::latch released_{1};
};

}  // namespace quelto::files
