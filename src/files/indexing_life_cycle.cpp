#include "src/files/indexing_life_cycle.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "common/log.h"
#include "src/files/file_utils.h"
#include "src/files/fs_watcher.h"
#include "src/files/walk.h"

namespace quelto::files {
namespace {

constexpr std::string_view kIndexingLifeCycleLog = "app::files";
constexpr std::string_view kReindexKey = "reindex";
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kLastWalkKey = "last_index_ts";

std::optional<std::string> get(KvStore& store, std::string_view key) {
  auto value = store.get(key);
  if (!value) throw KvStoreError(value.error());
  return std::move(*value);
}

void put(KvStore& store, std::string_view key, std::string_view value) {
  if (auto done = store.put(key, value); !done) throw KvStoreError(done.error());
}

uint64_t unix_seconds(const common::Clock& clock) {
  const auto since_epoch = clock.now().time_since_epoch();
  if (since_epoch.count() < 0) throw std::runtime_error("the system clock is set before 1970");
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

void housekeeping(IndexingSetup& setup) {
  log::info(kIndexingLifeCycleLog, "housekeeping...");
  if (get(setup.store, kReindexKey)) {
    clean_cache_data(setup.store, setup.index_dir);
    log::info(kIndexingLifeCycleLog, "detect reindex sign");
    return;
  }
  // Only the sign is meant: whether the disks are walked is decided below.
  log::info(kIndexingLifeCycleLog, "no reindex sign");
  const std::optional<std::string> version = get(setup.store, kVersionKey);
  if (!version) {
    clean_cache_data(setup.store, setup.index_dir);
    log::info(kIndexingLifeCycleLog, "init version {}", kCacheVersion);
  } else if (*version != kCacheVersion) {
    clean_cache_data(setup.store, setup.index_dir);
    log::info(kIndexingLifeCycleLog, "clean old version cachedata");
  } else {
    log::info(kIndexingLifeCycleLog, "no need to clean, current version:{}", kCacheVersion);
  }
}

// Whether no full walk ended within the last kMaxWalkAgeSeconds. A time
// after now (the clock was set back) counts as older.
bool walk_needed(IndexingSetup& setup) {
  const std::optional<std::string> stored = get(setup.store, kLastWalkKey);
  if (!stored) return true;
  uint64_t walked_at = 0;
  const auto [end, error] = std::from_chars(stored->data(), stored->data() + stored->size(), walked_at);
  if (error != std::errc() || end != stored->data() + stored->size()) {
    // Nothing would ever rewrite the record without a walk, so treating it
    // as a failure would end live updates in every later run too.
    log::error(kIndexingLifeCycleLog, "the end of the last walk is not a time: {}", *stored);
    return true;
  }
  return unix_seconds(setup.clock) - walked_at > kMaxWalkAgeSeconds;
}

// Whether every change of the walk was committed. Only then is its end
// recorded; otherwise the next start walks again what was not.
bool walk(IndexingSetup& setup, FileIndexSink& index, const std::vector<std::string>& exclude) {
  WalkContext context{index, setup.store, exclude, setup.metrics};
  const bool committed = walk_all(context, setup.home, list_drive_roots(setup.drives));
  if (committed) {
    // A store that cannot take it (the disk is full) costs a walk at the
    // next start, not the live updates of this one.
    if (auto stored = setup.store.put(kLastWalkKey, std::to_string(unix_seconds(setup.clock))); !stored)
      log::error(kIndexingLifeCycleLog, "the end of the walk cannot be recorded, so the next start walks again: {}",
                 stored.error().display());
  }
  log::info(kIndexingLifeCycleLog, "walk exec done");
  return committed;
}

// The drive letters of the drives that may keep a change journal: a volume
// is reached through its letter (\\?\C:), so a drive mounted at a folder
// (/, /media/usb/) has none to read.
std::vector<std::string> journal_drive_letters(const platform::Drives& drives) {
  std::vector<std::string> letters;
  for (const std::string& root : list_drive_roots(drives)) {
    const bool letter = root.size() == 3 && ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z'));
    if (letter && root.ends_with(":/")) letters.push_back(root.substr(0, 1));
  }
  return letters;
}

// The first of the journal consumers' start reports; later ones are dropped.
class FirstReport {
 public:
  void send(bool opened) {
    std::lock_guard lock(mutex_);
    if (first_) return;
    first_ = opened;
    arrived_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return first_.has_value(); });
    return *first_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<bool> first_;
};

// Starts one journal consumer per drive of `letters`; true when the first
// of them to report opened its journal.
bool start_journal_consumers(IndexingSetup& setup, FileIndexSink& index, const std::vector<std::string>& letters,
                             const std::vector<std::string>& exclude) {
  auto first = std::make_shared<FirstReport>();
  for (const std::string& letter : letters) {
    const std::string volume = volume_path(letter);
    log::info(kIndexingLifeCycleLog, "start_usn_watch {}", volume);
    setup.start_thread("usn " + letter, [first, volume, letter, exclude, &journals = setup.journals,
                                         &store = setup.store, &index,
                                         pauses = setup.journal_pauses](std::stop_token stop) {
      try {
        usn_consume_loop([first](bool opened) { first->send(opened); }, volume, letter, journals, store, index,
                         exclude, stop, pauses);
      } catch (const std::exception& e) {
        first->send(false);
        log::error(kIndexingLifeCycleLog, "the journal of {} is no longer read: {}", volume, e.what());
      }
    });
  }
  return first->wait();
}

}  // namespace

void clean_cache_data(KvStore& store, const std::string& index_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(index_dir, ignored);
  forget_index_content(store);
}

void forget_index_content(KvStore& store) {
  if (auto cleared = store.clear(); !cleared)
    log::error(kIndexingLifeCycleLog, "the indexing records cannot be cleared: {}", cleared.error().display());
  put(store, kVersionKey, kCacheVersion);
}

void run_indexing(IndexingSetup& setup) {
  housekeeping(setup);
  // Opening may replace an index that does not open, and with it the
  // records of the last walk, so it comes before they are read.
  FileIndexSink& index = setup.open_index();
  const bool walking = walk_needed(setup);
  log::info(kIndexingLifeCycleLog, "need reindex: {}", walking);
  const std::vector<std::string> exclude = setup.exclusions();
  const bool walk_committed = !walking || walk(setup, index, exclude);
  setup.end_bulk_indexing();
  setup.metrics.finish();
  // An index found damaged while the program runs (during the walk above
  // too) is replaced by an empty one, which is walked again.
  index.when_replaced([again = setup, &index]() mutable {
    walk(again, index, again.exclusions());
    again.metrics.finish();
  });

  log::info(kIndexingLifeCycleLog, "start fs watch");
  // What the walk could not commit is looked for as soon as the watch is in
  // place, and again whenever the index commits after failures.
  const WatchSettings watch{.exclude = exclude, .rescan_first = !walk_committed, .rescans = nullptr};
  const std::vector<std::string> roots = list_drive_roots(setup.drives);
  if (walking) {
    log::info(kIndexingLifeCycleLog, "use watcher due to reindex");
    start_fs_watchers(roots, setup.watchers, index, watch, setup.start_thread);
    return;
  }
  const std::vector<std::string> letters = journal_drive_letters(setup.drives);
  if (letters.empty()) {
    log::info(kIndexingLifeCycleLog, "no drive keeps a change journal here; watching the drives for changes");
    start_fs_watchers(roots, setup.watchers, index, watch, setup.start_thread);
    return;
  }
  log::info(kIndexingLifeCycleLog, "try use usn");
  if (start_journal_consumers(setup, index, letters, exclude)) {
    log::info(kIndexingLifeCycleLog, "usn success");
    return;
  }
  log::info(kIndexingLifeCycleLog, "usn err, use watch");
  start_fs_watchers(roots, setup.watchers, index, watch, setup.start_thread);
}

}  // namespace quelto::files
