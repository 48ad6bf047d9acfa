// `Stamper`: the writer's shared counter of operation stamps. Every add,
// delete, commit and merge plan takes one; stamps are unique and rise in the
// order they were taken. Copies share the counter.
#pragma once

#include <atomic>
#include <memory>

#include "index_engine/core/opstamp.h"

namespace korvane {

class Stamper {
 public:
  explicit Stamper(Opstamp first) : next_(std::make_shared<std::atomic<Opstamp>>(first)) {}
  // The current value; the counter moves on by one in the same step.
  Opstamp stamp() const { return next_->fetch_add(1, std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<Opstamp>> next_;
};

}  // namespace korvane
