// Warming: registered warmers prepare each new searcher generation before
// the reader publishes it, and are told from a background thread once
// generations they prepared are gone. Owners keep their warmers alive; the
// state holds them weakly and forgets those that were dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "index_engine/common/census.h"
#include "index_engine/core/searcher.h"
#include "index_engine/core/searcher_generation.h"

namespace korvane {

class Warmer {
 public:
  virtual ~Warmer() = default;
  virtual Result<void> warm(const Searcher& searcher) = 0;
  // Forget whatever belongs to generations not in `live`.
  virtual void garbage_collect(const std::vector<Tracked<SearcherGeneration>>& live) = 0;
};

class WarmingState : public std::enable_shared_from_this<WarmingState> {
 public:
  static std::shared_ptr<WarmingState> create(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
                                              CensusRegistry<SearcherGeneration> generations);

  Result<void> warm_new_searcher_generation(const Searcher& searcher);
  // Tells the live warmers about gone generations; whether it did.
  bool gc_step();

 private:
  WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
               CensusRegistry<SearcherGeneration> generations)
      : warmers_(std::move(warmers)), num_warming_threads_(num_warming_threads), generations_(std::move(generations)) {}
  std::vector<std::shared_ptr<Warmer>> prune_warmers();
  static void gc_loop(std::weak_ptr<WarmingState> state);

  std::mutex mutex_;
  std::vector<std::weak_ptr<Warmer>> warmers_;
  bool gc_thread_started_ = false;
  std::unordered_set<uint64_t> warmed_generation_ids_;
  size_t num_warming_threads_;
  CensusRegistry<SearcherGeneration> generations_;
};

}  // namespace korvane
