// Watch callbacks and the router that calls them. A subscriber keeps its
// `WatchSubscription`, the only strong reference to its callback: while it
// lives the callback is called at every broadcast; once it is dropped the
// callback is unreachable and its entry is removed at the next broadcast.
// Callbacks of one broadcast run one after another on a thread of their own,
// never under the router's lock, so a callback may itself subscribe.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace korvane {

using WatchCallback = std::function<void()>;

class WatchSubscription {
 public:
  WatchSubscription() = default;
  explicit WatchSubscription(std::shared_ptr<const WatchCallback> callback) : callback_(std::move(callback)) {}

 private:
  std::shared_ptr<const WatchCallback> callback_;
};

class WatchEventRouter {
 public:
  WatchSubscription subscribe(WatchCallback callback);

  // Calls every live callback, in list order, on a thread named
  // "watch-callbacks". The future is ready once they all ran, or broken if
  // that thread could not start.
  std::future<void> broadcast();

  // Entries in the list, dead ones not yet removed included.
  size_t entry_count() const;

 private:
  std::vector<std::shared_ptr<const WatchCallback>> collect_live();

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<const WatchCallback>> entries_;
};

}  // namespace korvane
