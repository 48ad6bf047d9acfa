/*
 * Runs the registered warmers on a new searcher generation and later tells them when warmed
 * generations are gone. The first warming that finds a live warmer starts a detached thread, which
 * calls the collection step about once a second. Both paths take the same mutex, so warming and
 * collection never overlap.
 */
#include "index_engine/reader/warming.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/thread.h"
#include "index_engine/core/executor.h"

namespace korvane {

std::shared_ptr<WarmingState> WarmingState::create(size_t num_warming_threads,
                                                   std::vector<std::weak_ptr<Warmer>> warmers,
                                                   CensusRegistry<SearcherGeneration> generations) {
  return std::shared_ptr<WarmingState>(
      new WarmingState(num_warming_threads, std::move(warmers), std::move(generations)));
}

// The caller must hold the mutex. The strong pointers returned keep the warmers alive until the
// caller is done with them.
std::vector<std::shared_ptr<Warmer>> WarmingState::prune_warmers() {
  std::vector<std::shared_ptr<Warmer>> live;
  std::vector<std::weak_ptr<Warmer>> kept;
  for (const std::weak_ptr<Warmer>& weak : warmers_) {
    if (std::shared_ptr<Warmer> warmer = weak.lock()) {
      live.push_back(std::move(warmer));
      kept.push_back(weak);
    }
  }
  warmers_ = std::move(kept);
  return live;
}

Result<void> WarmingState::warm_new_searcher_generation(const Searcher& searcher) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Warmer>> live = prune_warmers();
  if (live.empty()) return {};
  if (!gc_thread_started_) {
    try {
      // The thread gets a weak pointer, so it does not keep the state alive. The flag below is set
      // after a successful start, so a failed one is tried again at the next warming.
      quelto::common::spawn_detached("korvane-warm-gc", [state = weak_from_this()] { gc_loop(state); });
    } catch (const std::system_error&) {
      return std::unexpected(EngineError::system_error("Failed to spawn warmer GC thread"));
    }
    gc_thread_started_ = true;
  }
  // Recorded before the warmers run: if one fails, what the others prepared is still collected
  // once this generation is gone.
  warmed_generation_ids_.insert(searcher.generation()->generation_id());
  // One thread per live warmer is the most that can be used; a result of 0 or 1 keeps the
  // single-threaded executor.
  const size_t threads = std::min(num_warming_threads_, live.size());
  Result<Executor> executor = Executor::single_thread();
  if (threads > 1) executor = Executor::multi_thread(threads, "korvane-warm-");
  if (!executor) return std::unexpected(std::move(executor.error()));
  Result<std::vector<bool>> warmed = executor->map(
      [&searcher](const std::shared_ptr<Warmer>& warmer) -> Result<bool> {
        if (Result<void> done = warmer->warm(searcher); !done) return std::unexpected(std::move(done.error()));
        return true;
      },
      std::move(live));
  if (!warmed) return std::unexpected(std::move(warmed.error()));
  return {};
}

bool WarmingState::gc_step() {
  std::lock_guard lock(mutex_);
  const std::vector<Tracked<SearcherGeneration>> live = generations_.list();
  std::unordered_set<uint64_t> live_ids;
  for (const Tracked<SearcherGeneration>& generation : live) live_ids.insert(generation->generation_id());
  // With warmed ids 3 and 4 and only 4 still live, 3 is missing, so the warmers are called and the
  // set becomes just 4. If both are live, nothing happens.
  const bool all_live = std::ranges::all_of(warmed_generation_ids_, [&](uint64_t id) { return live_ids.contains(id); });
  if (all_live) return false;
  for (const std::shared_ptr<Warmer>& warmer : prune_warmers()) warmer->garbage_collect(live);
  warmed_generation_ids_ = std::move(live_ids);
  return true;
}

void WarmingState::gc_loop(std::weak_ptr<WarmingState> state) {
  // Runs for the rest of the process; once the state is gone a tick does
  // nothing.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    next += std::chrono::seconds(1);
    // Sleeping until a fixed point rather than for a duration keeps a slow step from shifting
    // later ticks.
    std::this_thread::sleep_until(next);
    // The strong pointer lasts for one tick, so between ticks the state can be destroyed.
    std::shared_ptr<WarmingState> strong = state.lock();
    if (!strong) continue;
    // An exception from a warmer is logged here and the loop goes on with the next tick.
    try {
      strong->gc_step();
    } catch (...) {
      quelto::log::error("korvane::reader::warming", "Panic in Warmer GC Any {{ .. }}");
    }
  }
}

}  // namespace korvane
