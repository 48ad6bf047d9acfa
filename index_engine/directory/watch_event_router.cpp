/*
 * Keeps weak references to callbacks and runs the live ones on a separate thread at each
 * broadcast. The strong reference goes into the subscription handed out, so dropping that is what
 * unsubscribes; the dead entry stays until the next broadcast sweeps it out. The mutex guards the
 * list alone and is not held while callbacks run.
 */
#include "index_engine/directory/watch_event_router.h"

#include <system_error>

#include "common/io_error.h"
#include "common/log.h"
#include "common/thread.h"

namespace korvane {
namespace {

constexpr std::string_view kWatchEventRouterLog = "korvane::directory::watch_event_router";

}  // namespace

WatchSubscription WatchEventRouter::subscribe(WatchCallback callback) {
  auto cell = std::make_shared<const WatchCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  entries_.push_back(cell);
  return WatchSubscription(std::move(cell));
}

// Counts dead entries that no broadcast has swept out yet.
size_t WatchEventRouter::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<std::shared_ptr<const WatchCallback>> WatchEventRouter::collect_live() {
  std::vector<std::shared_ptr<const WatchCallback>> live;
  std::lock_guard lock(mutex_);
  size_t i = 0;
  while (i < entries_.size()) {
    // The strong reference keeps the callback alive through the broadcast, even if its
    // subscription is dropped meanwhile.
    if (auto callback = entries_[i].lock()) {
      live.push_back(std::move(callback));
      ++i;
    } else {
      // Swap-remove: the last entry takes this place and is looked at next.
      entries_[i] = std::move(entries_.back());
      // The index stays put, so order can change: a, dead, c, d becomes a, d, c.
      entries_.pop_back();
    }
  }
  return live;
}

std::future<void> WatchEventRouter::broadcast() {
  auto live = collect_live();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> completion = done->get_future();
  if (live.empty()) {
    // With nobody to call, the future is ready at once and no thread is started.
    done->set_value();
    return completion;
  }
  try {
    quelto::common::spawn_detached("watch-callbacks", [live = std::move(live), done]() mutable {
      for (const auto& callback : live) (*callback)();
      // Released before the waiter wakes, so this thread no longer keeps any callback alive by
      // then.
      live.clear();
      done->set_value();
    });
  } catch (const std::system_error& e) {
    // The closure, and with it the promise, is gone: the waiter is released.
    quelto::log::error(kWatchEventRouterLog, "Failed to spawn thread to call watch callbacks. Cause: {}",
                       quelto::common::IoError::from_errno(e.code().value()).debug());
  }
  return completion;
}

}  // namespace korvane
