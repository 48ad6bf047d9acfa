/*
 * Keeps weak references to records beside a count of live ones, both guarded by one mutex. add()
 * raises the count and release() lowers it; either call, like a listing, first prunes dead entries
 * when that is due.
 */
#include "index_engine/common/census.h"

namespace korvane::census_detail {

std::unique_lock<std::mutex> RegistryState::lock_and_prune() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!items_.empty() && items_.size() >= 2 * count_) prune();
  return lock;
}

// Dead entries are replaced by the last entry, so the order is not kept.
void RegistryState::prune() {
  size_t i = 0;
  while (i < items_.size()) {
    if (items_[i].expired()) {
      // The entry moved in has not been checked yet, so i stays put.
      if (i + 1 != items_.size()) items_[i] = std::move(items_.back());
      items_.pop_back();
    } else {
      ++i;
    }
  }
}

void RegistryState::add(std::weak_ptr<void> record) {
  auto lock = lock_and_prune();
  items_.push_back(std::move(record));
  ++count_;
}

void RegistryState::release() {
  auto lock = lock_and_prune();
  --count_;
}

std::vector<std::shared_ptr<void>> RegistryState::live_records() {
  std::vector<std::shared_ptr<void>> live;
  auto lock = lock_and_prune();
  live.reserve(items_.size());
  for (const std::weak_ptr<void>& item : items_) {
    // A record already dying yields null here, though its release() may still be waiting for the
    // lock.
    if (std::shared_ptr<void> record = item.lock()) live.push_back(std::move(record));
  }
  return live;
}

uint64_t RegistryState::live_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t RegistryState::entry_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

}  // namespace korvane::census_detail
