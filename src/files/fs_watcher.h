// Keeps the file index current from the file system's change reports: one
// thread per drive root watches the whole drive and applies each change at
// once. A folder that leaves a path takes the documents of its whole tree
// along, and one that arrives has its whole tree added. When the platform
// lost reports (its queue overflowed), the tree is scanned again while
// the watch goes on: what is missing is added, what is gone is deleted.
// Nothing below a folder the user excluded is indexed, as in the walk. Used
// when there is no change journal to catch up from, and after a full walk.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "src/files/index_sink.h"
#include "src/files/thread_starter.h"
#include "src/platform/fs_events.h"

namespace quelto::files {

struct WatchSettings {
  // The user's exclusions (see exclusions.h).
  std::vector<std::string> exclude;
};

// Watches `root` and applies every change below it to `sink` until `stop` is
// requested. Returns early, after logging why, when the root cannot be watched.
void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   const WatchSettings& settings = {}, std::stop_token stop = {});

// One thread per root, each running `fs_watch_loop`; returns at once.
// `watchers` and `sink` must outlive the threads.
void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, const WatchSettings& settings = {},
                       const ThreadStarter& start_thread = detached_threads());

}  // namespace quelto::files
