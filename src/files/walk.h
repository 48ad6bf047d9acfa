// The full walk that fills the file index: first the user's home folder, then
// every top-level entry of every indexed drive. Each finished tree is recorded
// in the key-value store, so an interrupted walk resumes with the trees it
// had not finished; a tree it had begun is walked again in full, each path it
// finds replacing what the interrupted walk stored of it.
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
  // The user's exclusions (see exclusions.h).
  std::vector<std::string> exclude;
  WalkMetrics& metrics;
};

// Walks one tree: the root entry, then everything below it that is not
// hidden (a name starting with "."), not below a link, not below a folder
// whose path starts with an entry of `exclude` or `skip`, and not inside
// another file system mounted in the tree (that one is a drive of its own,
// or no drive at all). An entry whose path is an entry of `skip` is left to
// the walk of that tree. Commits at the end. `indexed` holds, in byte order,
// the paths of the tree the index holds already; each is replaced when the
// walk finds it again.
void walk_dir(WalkContext& context, const std::string& root, const std::vector<std::string>& skip,
              const std::vector<std::string>& indexed = {});

// The whole walk: `home` (the user's home folder) first, then every
// top-level entry of `roots`; trees recorded as walked are passed over. A
// tree is recorded only when every change of it was committed: true when
// that held for every tree walked.
bool walk_all(WalkContext& context, const std::string& home, const std::vector<std::string>& roots);

}  // namespace quelto::files
