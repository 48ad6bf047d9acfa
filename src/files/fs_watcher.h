// Keeps the file index current from the file system's change reports: one
// watch per drive root watches the whole drive. Its reader only takes the
// reports in and holds each path's last change (see held_changes.h); a
// thread of the watch's own hands the held changes to the index once per
// settle period, so that a path changed many times within it costs one
// index operation, and a file made and removed within it none; the period
// is longer while changes keep coming in thousands. The reader
// never waits for the index, so a busy index does not make the platform's
// queue of reports overflow. A folder that leaves a path takes the
// documents of its whole tree along, and one that arrives has its whole tree
// added. Nothing below a folder the user excluded is indexed, as in the
// walk. Used when there is no change journal to catch up from, and after a
// full walk.
//
// When the platform lost reports (its queue overflowed), a rescan is due: it
// reads again only the folders whose entries may have changed since they
// were last looked at, as the platform tells (see fs_events.h), and hands
// each path where the index may differ from the disk over to be looked at
// again. Rescans run on the watch's own thread while the reader goes on, one
// at a time: a rescan starts once the losses have stopped for a moment (the
// churn that caused them is over), or, while they keep coming, one per
// rescan spacing. The whole tree is rescanned when the index commits
// again after failed commits, which may have lost changes it had been given,
// and when the platform cannot tell which folders changed.
#pragma once

#include <chrono>
#include <cstddef>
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
  // How long a change is held before it goes to the index: the index's
  // commit period, so that what a commit would show at once is coalesced.
  std::chrono::milliseconds settle{2000};
  // While another program churns (a hand-over carried `busy_changes` or
  // more), changes are held longer: each hand-over costs the index a new
  // segment to write and later merge, whatever it holds.
  std::chrono::milliseconds busy_settle{10000};
  size_t busy_changes = 1000;
  // After lost reports, the rescan starts once none were lost for `quiet`,
  // or, while losses keep coming, `rescan_spacing` after the first of them.
  std::chrono::milliseconds quiet{5000};
  std::chrono::milliseconds rescan_spacing{60000};
};

// Watches `root` and applies every change below it to `sink` until `stop` is
// requested; what is held then is handed over before it returns. Returns
// early, after logging why, when the root cannot be watched.
void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   const WatchSettings& settings = {}, std::stop_token stop = {});

// One thread per root, each running `fs_watch_loop`; returns at once. Each
// time the index commits again after failed commits, every tree is rescanned.
// `watchers` and `sink` must outlive the threads.
void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, WatchSettings settings = {},
                       const ThreadStarter& start_thread = detached_threads());

}  // namespace quelto::files
