// Change reports fed by a test. `watch` fails for the roots named in
// `fail_roots`; every other source delivers the queued results in order and
// then waits until the test stops it. Its changed folders are what the test
// set, none (cannot tell) unless it set some.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "src/platform/fs_events.h"

namespace quelto::platform {

class FakeFsWatchers final : public FsWatchers {
 public:
  using Result = std::expected<std::optional<FsEvent>, common::IoError>;

  explicit FakeFsWatchers(std::set<std::string> fail_roots = {}) : fail_roots_(std::move(fail_roots)) {}

  void push(Result result) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(result));
    state_->cv.notify_all();
  }
  // Several results at once: the source takes none of them before all are queued.
  void push_all(std::vector<Result> results) {
    std::lock_guard lock(state_->mutex);
    for (Result& result : results) state_->queue.push_back(std::move(result));
    state_->cv.notify_all();
  }
  void set_changed_folders(std::optional<std::vector<std::string>> folders) {
    std::lock_guard lock(state_->mutex);
    state_->changed = std::move(folders);
  }
  // How often a source was asked for its changed folders.
  size_t changed_folders_asked() const {
    std::lock_guard lock(state_->mutex);
    return state_->changed_asked;
  }
  // Blocks until every pushed result was taken.
  void wait_drained() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->queue.empty() && state_->waiting; });
  }

  std::expected<std::unique_ptr<FsEventSource>, common::IoError> watch(std::string_view root) const override {
    if (fail_roots_.contains(std::string(root)))
      return std::unexpected(common::IoError(common::IoErrorKind::NotFound, "no such folder"));
    return std::make_unique<Source>(state_);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::deque<Result> queue;
    bool waiting = false;
    std::optional<std::vector<std::string>> changed;
    size_t changed_asked = 0;
  };

  class Source final : public FsEventSource {
   public:
    explicit Source(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Result next_until(std::stop_token stop, Deadline deadline) override {
      std::unique_lock lock(state_->mutex);
      state_->waiting = true;
      state_->cv.notify_all();
      const auto ready = [&] { return !state_->queue.empty(); };
      const bool got = deadline == Deadline::max() ? state_->cv.wait(lock, stop, ready)
                                                   : state_->cv.wait_until(lock, stop, deadline, ready);
      if (!got) return std::nullopt;
      state_->waiting = false;
      auto result = std::move(state_->queue.front());
      state_->queue.pop_front();
      return result;
    }
    std::optional<std::vector<std::string>> changed_folders() override {
      std::lock_guard lock(state_->mutex);
      ++state_->changed_asked;
      return state_->changed;
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::set<std::string> fail_roots_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quelto::platform
