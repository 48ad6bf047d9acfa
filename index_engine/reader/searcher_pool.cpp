/*
 * Passes searchers between searches through a blocking queue, each tagged with its generation. A
 * lease takes an item out and its destructor sends it back, while acquiring drops items older than
 * the freshest generation it read.
 */
#include "index_engine/reader/searcher_pool.h"

namespace korvane {

namespace searcher_pool_detail {

void Queue::send(GenerationItem item) {
  std::lock_guard lock(mutex);
  items.push_back(std::move(item));
  ready.notify_one();
}

GenerationItem Queue::receive() {
  std::unique_lock lock(mutex);
  ready.wait(lock, [&] { return !items.empty(); });
  GenerationItem item = std::move(items.front());
  items.pop_front();
  return item;
}

}  // namespace searcher_pool_detail

LeasedItem::~LeasedItem() {
  // A moved-from optional still holds a value, so the null queue is what stops a moved-from lease
  // from sending an item back.
  if (item_ && queue_) queue_->send(std::move(*item_));
}

void SearcherPool::publish_new_generation(std::vector<Searcher> searchers) {
  const size_t count = searchers.size();
  const size_t generation = next_generation_.fetch_add(1) + 1;
  for (Searcher& searcher : searchers) {
    // Queued before the freshest generation is raised, so a search that sees the new number finds
    // searchers to take.
    queue_->send(GenerationItem{std::make_shared<const Searcher>(std::move(searcher)), generation});
  }
  size_t freshest = freshest_generation_.load();
  // Raises the number and never lowers it, even if a later generation was published in between.
  while (freshest < generation && !freshest_generation_.compare_exchange_weak(freshest, generation)) {
  }
  // Cycling the queue once more than there are new searchers drops the
  // stale items waiting in front of them.
  for (size_t i = 0; i <= count; ++i) acquire();
}

LeasedItem SearcherPool::acquire() const {
  const size_t freshest = freshest_generation_.load();
  for (;;) {
    GenerationItem item = queue_->receive();
    if (item.generation >= freshest) return LeasedItem(std::move(item), queue_);
  }
}

}  // namespace korvane
