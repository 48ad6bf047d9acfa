// The walk's rough progress in percent: it climbs by one a second up to 30
// while the home folder is walked, then shares the other 70 among the
// top-level entries of the drives, and is 100 once indexing has switched to
// live updates. One record per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace quelto::files {

struct WalkMetrics {
  // Shared with the ticker thread, which may outlive the walk by one tick.
  std::shared_ptr<std::atomic<uint32_t>> progress = std::make_shared<std::atomic<uint32_t>>(0);
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);

  // Ends the ticker and shows the walk as complete.
  void finish() {
    done->store(true);
    progress->store(100);
  }
};

// The process-wide record.
WalkMetrics& walk_metrics();

// Progress as the entry `index` (from 0) of `total` top-level entries starts:
// 30 for the home stage and 70 shared among the entries. Never above 100,
// also when there are more entries than were counted, or none were counted.
uint32_t walk_progress(uint64_t index, uint64_t total);

// Starts the thread that lets `metrics` climb by one a second up to 30 until
// its `done` is set.
void start_walk_progress_ticker(const WalkMetrics& metrics);

}  // namespace quelto::files
