/*
 * Passes calls to one worker thread through a single slot, `waiting_`. Submitters, the worker and
 * the destructor touch that slot only under `mutex_`. Whoever takes a call out runs or drops it
 * after releasing the lock, so a slow callback blocks no submitter.
 */
#include "src/commands/latest_call_lane.h"

#include <exception>
#include <utility>

#include "common/log.h"

namespace quelto::commands {

LatestCallLane::LatestCallLane(std::string thread_name) : thread_name_(std::move(thread_name)) {}

LatestCallLane::~LatestCallLane() {
  std::optional<Call> superseded;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    superseded = std::exchange(waiting_, std::nullopt);
  }
  ready_.notify_all();
  if (superseded) superseded->drop();
  if (thread_.joinable()) thread_.join();
}

void LatestCallLane::submit(std::function<void()> run, std::function<void()> drop) {
  std::optional<Call> superseded;
  {
    std::lock_guard lock(mutex_);
    // Started under the lock, so two first calls arriving together cannot start two threads.
    if (!thread_.joinable()) thread_ = common::NamedThread(thread_name_, [this] { work(); });
    // With A running and B waiting, submitting C puts C in the slot and hands B back to be dropped
    // below.
    superseded = std::exchange(waiting_, Call{std::move(run), std::move(drop)});
  }
  ready_.notify_one();
  if (superseded) superseded->drop();
}

void LatestCallLane::work() {
  for (;;) {
    Call call;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || waiting_.has_value(); });
      if (!waiting_) return;  // stopping, and the waiting call was answered
      call = std::move(*std::exchange(waiting_, std::nullopt));
    }
    try {
      call.run();
    } catch (const std::exception& e) {
      log::error("app::commands", "a call on the {} lane stopped by an unexpected failure: {}", thread_name_, e.what());
    } catch (...) {
      log::error("app::commands", "a call on the {} lane stopped by an unexpected failure", thread_name_);
    }
  }
}

}  // namespace quelto::commands
