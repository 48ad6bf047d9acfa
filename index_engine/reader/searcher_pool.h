// `SearcherPool`: the searchers of the reader's freshest generation, handed
// out one per search as leases that put them back when they end. Publishing
// a generation marks every older searcher stale; a stale one is dropped the
// next time it passes through the queue, so a lease held across a reload is
// never handed out again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "index_engine/core/searcher.h"

namespace korvane {

struct GenerationItem {
  std::shared_ptr<const Searcher> searcher;
  size_t generation = 0;
};

namespace searcher_pool_detail {
// Unbounded; sending never fails.
struct Queue {
  void send(GenerationItem item);
  GenerationItem receive();

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<GenerationItem> items;
};
}  // namespace searcher_pool_detail

class LeasedItem {
 public:
  LeasedItem(GenerationItem item, std::shared_ptr<searcher_pool_detail::Queue> queue)
      : item_(std::move(item)), queue_(std::move(queue)) {}
  LeasedItem(LeasedItem&&) noexcept = default;
  LeasedItem& operator=(LeasedItem&&) = delete;
  LeasedItem(const LeasedItem&) = delete;
  ~LeasedItem();

  const Searcher& operator*() const { return *item_->searcher; }
  const Searcher* operator->() const { return item_->searcher.get(); }
  size_t generation() const { return item_->generation; }

 private:
  std::optional<GenerationItem> item_;
  std::shared_ptr<searcher_pool_detail::Queue> queue_;
};

class SearcherPool {
 public:
  // `searchers` must not be empty.
  void publish_new_generation(std::vector<Searcher> searchers);
  // Waits while no searcher of the freshest generation is free.
  LeasedItem acquire() const;

 private:
  std::shared_ptr<searcher_pool_detail::Queue> queue_ = std::make_shared<searcher_pool_detail::Queue>();
  std::atomic<size_t> freshest_generation_ = 0;
  std::atomic<size_t> next_generation_ = 0;
};

}  // namespace korvane
