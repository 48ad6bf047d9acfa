// The full walk that fills the file index: first the user's home folder, then
// every top-level entry of every indexed drive. Each finished tree is recorded
// in the key-value store, so an interrupted walk resumes with the trees it
// had not finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/files/index_sink.h"
#include "src/files/kv_store.h"

namespace quelto::files {

// The walk's rough progress in percent, shared with the thread that lets it
// climb during the home stage.
struct WalkMetrics {
  std::shared_ptr<std::atomic<uint32_t>> progress = std::make_shared<std::atomic<uint32_t>>(0);
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);

  void finish() {
    done->store(true);
    progress->store(100);
  }
};

// Progress as the entry `index` (from 0) of `total` top-level entries starts:
// 30 for the home stage and 70 shared among the entries. Never above 100,
// also when there are more entries than were counted, or none were counted.
uint32_t walk_progress(uint64_t index, uint64_t total);

struct WalkContext {
  FileIndexSink& sink;
  KvStore& store;
  // Path prefixes, as the user wrote them, below which nothing is read.
  std::vector<std::string> exclude;
  WalkMetrics& metrics;
};

// Walks one tree: the root entry, then everything below it that is not
// hidden (a name starting with "."), not below a link and not below a folder
// whose path starts with an entry of `exclude` or `skip`. Commits at the end.
void walk_dir(WalkContext& context, const std::string& root, const std::vector<std::string>& skip);

// The whole walk: `home` (the user's home folder) first, then every
// top-level entry of `roots`; trees recorded as walked are passed over.
void walk_all(WalkContext& context, const std::string& home, const std::vector<std::string>& roots);

}  // namespace quelto::files
