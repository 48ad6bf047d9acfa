// `Executor`: how per-segment work runs. `single_thread` runs every step on
// the calling thread, in order, and stops at the first failure; a pool runs
// one task per item on named threads, waits for all of them, returns the
// first failure that arrived, and otherwise the values in item order however
// the tasks finished. A step that throws counts as failed with
// `ErrorInThread`; nothing escapes a pool thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/thread_pool.h"

namespace korvane {

class Executor {
 public:
  static Executor single_thread() { return Executor(nullptr); }
  // Threads named `name_prefix` + 0, 1, ...
  static Result<Executor> multi_thread(size_t num_threads, std::string_view name_prefix);

  bool is_single_thread() const { return pool_ == nullptr; }

  // `fn` maps an item to `Result<R>`; the answer is the values in item order
  // or the first failure.
  template <class Item, class Fn>
  auto map(Fn&& fn, std::vector<Item> items) const
      -> Result<std::vector<typename std::invoke_result_t<Fn&, Item>::value_type>> {
    if (pool_ == nullptr) return map_in_order(fn, std::move(items));
    return map_on_pool(fn, std::move(items));
  }

 private:
  explicit Executor(std::shared_ptr<ThreadPool> pool) : pool_(std::move(pool)) {}

  template <class Fn, class Item>
  static auto call_guarded(Fn& fn, Item&& item) -> std::invoke_result_t<Fn&, Item> {
    try {
      return fn(std::forward<Item>(item));
    } catch (const std::exception& e) {
      return std::unexpected(EngineError::error_in_thread(e.what()));
    } catch (...) {
      return std::unexpected(EngineError::error_in_thread("a search task stopped by an unexpected failure"));
    }
  }

  template <class Item, class Fn>
  static auto map_in_order(Fn& fn, std::vector<Item> items)
      -> Result<std::vector<typename std::invoke_result_t<Fn&, Item>::value_type>> {
    std::vector<typename std::invoke_result_t<Fn&, Item>::value_type> values;
    values.reserve(items.size());
    for (Item& item : items) {
      auto value = fn(std::move(item));
      if (!value) return std::unexpected(std::move(value.error()));
      values.push_back(std::move(*value));
    }
    return values;
  }

  template <class Item, class Fn>
  auto map_on_pool(Fn& fn, std::vector<Item> items) const
      -> Result<std::vector<typename std::invoke_result_t<Fn&, Item>::value_type>> {
    using Value = typename std::invoke_result_t<Fn&, Item>::value_type;
    struct Arrivals {
      std::mutex mutex;
      std::condition_variable all_done;
      size_t pending = 0;
      std::vector<std::pair<size_t, Result<Value>>> received;  // in arrival order
    };
    Arrivals arrivals;
    arrivals.pending = items.size();
    arrivals.received.reserve(items.size());
    for (size_t position = 0; position < items.size(); ++position) {
      pool_->submit([&fn, &arrivals, position, item = std::move(items[position])]() mutable {
        Result<Value> result = call_guarded(fn, std::move(item));
        std::lock_guard lock(arrivals.mutex);
        arrivals.received.emplace_back(position, std::move(result));
        if (--arrivals.pending == 0) arrivals.all_done.notify_all();
      });
    }
    std::unique_lock lock(arrivals.mutex);
    arrivals.all_done.wait(lock, [&arrivals] { return arrivals.pending == 0; });

    for (auto& [position, result] : arrivals.received) {
      if (!result) return std::unexpected(std::move(result.error()));
    }
    std::sort(arrivals.received.begin(), arrivals.received.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> values;
    values.reserve(arrivals.received.size());
    for (auto& [position, result] : arrivals.received) values.push_back(std::move(*result));
    return values;
  }

  std::shared_ptr<ThreadPool> pool_;
};

}  // namespace korvane
