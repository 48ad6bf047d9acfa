// The file index through one run of the program: decides whether the cached
// index may be kept and whether the disks must be walked again, then keeps
// the index current, from the drives' change journals when no walk ran and
// the first journal to report opened, otherwise by watching every drive
// root. Drives without a drive letter (those of Linux) keep no journal: they
// are watched at once. Runs once per start on a thread of its own and ends
// after it has started the threads that keep the index current.
//
// The bookkeeping lives in the key-value store: "reindex" (present: clean
// and rebuild), "version" (the cache version that built the data) and
// "last_index_ts" (Unix seconds at which the last full walk ended).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "src/files/index_sink.h"
#include "src/files/indexing_metrics.h"
#include "src/files/journal_consumer.h"
#include "src/files/kv_store.h"
#include "src/files/thread_starter.h"
#include "src/platform/change_journal.h"
#include "src/platform/drives.h"
#include "src/platform/fs_events.h"

namespace quelto::files {

// The version of the cached data; another value, or none, rebuilds it.
inline constexpr std::string_view kCacheVersion = "0.6.1";
// A full walk older than this many seconds is done again.
inline constexpr uint64_t kMaxWalkAgeSeconds = 2592000;

// What the life cycle works on. What the references name, and the index,
// must outlive the threads it starts and the index's refill (see
// `FileIndexSink::when_replaced`); the record itself need not.
struct IndexingSetup {
  KvStore& store;
  // The file index folder, deleted when the cache is cleaned.
  std::string index_dir;
  // Opens the file index (once the cache was cleaned, if it had to be).
  std::function<FileIndexSink&()> open_index;
  // Tells the index that the walk stage is over: from now on every add
  // replaces the documents of the same path.
  std::function<void()> end_bulk_indexing;
  const common::Clock& clock;
  // The user's home folder, walked first.
  std::string home;
  // The user's exclusions, asked once: the walk and what keeps the index
  // current afterwards leave out the same.
  std::function<std::vector<std::string>()> exclusions;
  const platform::Drives& drives;
  const platform::ChangeJournals& journals;
  const platform::FsWatchers& watchers;
  WalkMetrics& metrics;
  ThreadStarter start_thread = detached_threads();
  JournalConsumerPauses journal_pauses{};
};

// Deletes `index_dir` with its content and every key of `store`, then
// records the current cache version. Failures to delete are ignored.
void clean_cache_data(KvStore& store, const std::string& index_dir);

// Drops every record that says what the index holds (the end of the last
// walk, the trees walked, the journal positions) and keeps the cache
// version: the next start, or a decision not yet taken in this one, walks
// every tree again. For an index replaced by an empty one. Throws
// KvStoreError when the version cannot be stored again.
void forget_index_content(KvStore& store);

// The life cycle. The index is opened before the walk is decided on, so an
// index that had to be replaced (see `forget_index_content`) is walked in
// the same start. A walk whose changes could not all be committed (the disk
// was full) is not recorded as done: the watchers rescan their drives, and
// the next start walks again. Throws KvStoreError when the store fails before
// the walk, and whatever `open_index` throws; the threads started before stay.
void run_indexing(IndexingSetup& setup);

}  // namespace quelto::files
