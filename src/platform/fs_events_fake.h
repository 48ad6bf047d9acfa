// Change reports fed by a test. `watch` fails for the roots named in
// `fail_roots`; every other source delivers the queued results in order and
// then waits until the test stops it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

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
  };

  class Source final : public FsEventSource {
   public:
    explicit Source(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Result next(std::stop_token stop) override {
      std::unique_lock lock(state_->mutex);
      state_->waiting = true;
      state_->cv.notify_all();
      if (!state_->cv.wait(lock, stop, [&] { return !state_->queue.empty(); })) return std::nullopt;
      state_->waiting = false;
      auto result = std::move(state_->queue.front());
      state_->queue.pop_front();
      return result;
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::set<std::string> fail_roots_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quelto::platform
