// The full walk that fills the file index: first the user's home folder, then
// every top-level entry of every indexed drive. Each finished tree is recorded
// in the key-value store, so an interrupted walk resumes with the trees it
// had not finished.
#pragma once

#include <string>
#include <vector>

#include "src/files/index_sink.h"
#include "src/files/indexing_metrics.h"
#include "src/files/kv_store.h"

namespace quelto::files {

struct WalkContext {
  FileIndexSink& sink;
  KvStore& store;
  // Path prefixes, as the user wrote them, below which nothing is read.
  std::vector<std::string> exclude;
  WalkMetrics& metrics;
};

// Walks one tree: the root entry, then everything below it that is not
// hidden (a name starting with "."), not below a link, not below a folder
// whose path starts with an entry of `exclude` or `skip`, and not inside
// another file system mounted in the tree (that one is a drive of its own,
// or no drive at all). Commits at the end.
void walk_dir(WalkContext& context, const std::string& root, const std::vector<std::string>& skip);

// The whole walk: `home` (the user's home folder) first, then every
// top-level entry of `roots`; trees recorded as walked are passed over.
void walk_all(WalkContext& context, const std::string& home, const std::vector<std::string>& roots);

}  // namespace quelto::files
