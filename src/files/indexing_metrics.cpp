#include "src/files/indexing_metrics.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/thread.h"

namespace quelto::files {

WalkMetrics& walk_metrics() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static WalkMetrics* metrics = new WalkMetrics;
  return *metrics;
}

uint32_t walk_progress(uint64_t index, uint64_t total) {
  if (total == 0) return 100;
  return static_cast<uint32_t>(std::min<uint64_t>(100, 70 * (index + 1) / total + 30));
}

void start_walk_progress_ticker(const WalkMetrics& metrics) {
  common::spawn_detached("walk-progress", [progress = metrics.progress, done = metrics.done] {
    while (!done->load()) {
      // The first entry of the drive stage may overwrite the value meanwhile;
      // a tick never lowers what it set.
      uint32_t now = progress->load();
      while (now < 30 && !progress->compare_exchange_weak(now, now + 1)) {
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
}

}  // namespace quelto::files
