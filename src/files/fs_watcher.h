// Keeps the file index current from the file system's change reports: one
// thread per drive root watches the whole drive and applies each change at
// once. A folder that leaves a path takes the documents of its whole tree
// along, and one that arrives has its whole tree added. When the platform
// lost reports (its queue overflowed), the tree is scanned again while
// the watch goes on: what is missing is added, what is gone is deleted. The
// same rescan runs when the index commits again after failed commits, which
// may have lost changes it had been given. Nothing below a folder the user
// excluded is indexed, as in the walk. Used when there is no change journal
// to catch up from, and after a full walk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "src/files/index_sink.h"
#include "src/files/thread_starter.h"
#include "src/platform/fs_events.h"

namespace quelto::files {

// Asks the watches that share it to scan their trees again.
class RescanRequests {
 public:
  void request();
  // How many requests were made, and a token whose stop is requested at the
  // next one.
  std::pair<uint64_t, std::stop_token> current() const;

 private:
  mutable std::mutex mutex_;
  uint64_t made_ = 0;
  std::stop_source next_;
};

struct WatchSettings {
  // The user's exclusions (see exclusions.h).
  std::vector<std::string> exclude;
  // The index may lack changes of the tree already (a commit failed while it
  // was walked): the tree is rescanned once the watch is in place.
  bool rescan_first = false;
  // Each request made after the watch started rescans the tree.
  std::shared_ptr<RescanRequests> rescans;
};

// Watches `root` and applies every change below it to `sink` until `stop` is
// requested. Returns early, after logging why, when the root cannot be watched.
void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   const WatchSettings& settings = {}, std::stop_token stop = {});

// One thread per root, each running `fs_watch_loop`; returns at once. Each
// time the index commits again after failed commits, every tree is rescanned.
// `watchers` and `sink` must outlive the threads.
void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, WatchSettings settings = {},
                       const ThreadStarter& start_thread = detached_threads());

}  // namespace quelto::files
