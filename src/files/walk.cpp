#include "src/files/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>

#include <tbb/parallel_for.h>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/files/file_utils.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWalkLog = "app::files::walk_exec";
constexpr std::string_view kWalkedKey = "walk:stat:";
// Present from the start of a tree's walk: a tree that has it and not the
// record of the end was left part-way, and what it stored may be committed.
constexpr std::string_view kBegunKey = "walk:begun:";
constexpr size_t kFoldersPerRound = 256;

bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

// The path the walk of `root` reports for the root itself: its parent's text
// joined with its name.
std::string root_entry_path(const std::string& root) {
  const fs::path as_path(root);
  return dir_entry_path(as_path.parent_path().string(), as_path.filename().string());
}

struct Entry {
  std::string name;
  std::string path;
  bool is_dir = false;  // a folder, not a link to one
  bool enter = false;   // a folder whose children are read
};

// One folder's listing; `failed` when the folder could not be read.
struct Listing {
  bool failed = false;
  std::vector<Entry> entries;
};

class TreeWalk {
 public:
  TreeWalk(const WalkContext& context, const std::vector<std::string>& skip) : context_(context), skip_(skip) {}

  // Marks an entry that is not to be entered, logging why. Every entry is
  // tested, files too, so that the log names each excluded path met.
  void filter(Entry& entry) const {
    const std::string normalised = normalize_path(entry.path);
    if (starts_with_any(normalised, context_.exclude) || starts_with_any(normalised, skip_)) {
      log::info(kWalkLog, "skip path {}", normalised);
      entry.enter = false;
    }
  }

  Entry root_entry(const std::string& root) {
    const fs::path as_path(root);
    Entry entry;
    entry.name = as_path.filename().string();
    entry.path = root_entry_path(root);
    struct stat st {};
    entry.is_dir = stat_path(root, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entry.enter = entry.is_dir;
    filter(entry);
    device_ = st.st_dev;
    return entry;
  }

  // The folder is opened, and its entries examined, relative to descriptors
  // rather than by whole path texts, which the kernel refuses from 4,096
  // bytes on: the tree has no depth limit.
  Listing read(const std::string& folder) const {
    Listing listing;
    const OpenDir dir = open_dir(folder);
    if (!dir) {
      listing.failed = true;
      return listing;
    }
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(dir.get());
      if (found == nullptr) {
        if (errno != 0) listing.failed = true;  // what was read before the failure stays
        break;
      }
      const std::string_view name = found->d_name;
      if (name.starts_with(".")) continue;  // also "." and ".."
      // Such a name cannot be carried as text through the index; the walk goes on without it.
      if (!json::is_valid_utf8(name)) continue;
      Entry entry;
      entry.name = name;
      entry.path = dir_entry_path(folder, name);
      // A tree with a walk of its own reports its root itself; where that
      // path has the same text, it would be stored twice.
      if (std::find(skip_.begin(), skip_.end(), entry.path) != skip_.end()) continue;
      struct stat st {};
      entry.is_dir = ::fstatat(::dirfd(dir.get()), found->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      entry.enter = entry.is_dir;
      filter(entry);
      if (entry.is_dir && st.st_dev != device_) entry.enter = false;
      listing.entries.push_back(std::move(entry));
    }
    return listing;
  }

 private:
  const WalkContext& context_;
  const std::vector<std::string>& skip_;
  dev_t device_ = 0;  // the root's file system; read() runs after root_entry()
};

FileDoc file_doc(const Entry& entry) { return {entry.name, entry.path, entry.is_dir, file_extension(entry.name)}; }

// Deletes what the index holds of `path` when an earlier walk stored it.
void replace_held(FileIndexSink& sink, const std::vector<std::string>& indexed, std::string_view path) {
  if (!indexed.empty() && std::binary_search(indexed.begin(), indexed.end(), path, std::less<>()))
    sink.delete_by_path(path);
}

void add(FileIndexSink& sink, const Entry& entry, const std::vector<std::string>& indexed) {
  replace_held(sink, indexed, entry.path);
  sink.add_file_doc(entry.name, entry.path, entry.is_dir, file_extension(entry.name));
}

}  // namespace

void walk_dir(WalkContext& context, const std::string& root, const std::vector<std::string>& skip,
              const std::vector<std::string>& indexed) {
  const auto started = std::chrono::system_clock::now();
  log::info(kWalkLog, "start travel {}", root);
  TreeWalk walk(context, skip);
  uint32_t count = 1;
  const Entry top = walk.root_entry(root);
  add(context.sink, top, indexed);

  // Folders are read level by level on the pool, a bounded number at a time
  // so that a wide level does not hold all its listings at once; their
  // entries are added from here, in listing order.
  std::vector<std::string> level;
  if (top.enter) level.push_back(root);
  while (!level.empty()) {
    std::vector<std::string> next;
    for (size_t from = 0; from < level.size(); from += kFoldersPerRound) {
      const size_t to = std::min(level.size(), from + kFoldersPerRound);
      std::vector<Listing> listings(to - from);
      tbb::parallel_for(from, to, [&](size_t i) { listings[i - from] = walk.read(level[i]); });
      // One batch a round, so that the sink can prepare its documents in
      // parallel; it adds them in this order.
      std::vector<FileDoc> batch;
      for (const Listing& listing : listings) {
        if (listing.failed) ++count;
        for (const Entry& entry : listing.entries) {
          ++count;
          replace_held(context.sink, indexed, entry.path);
          batch.push_back(file_doc(entry));
          if (entry.enter) next.push_back(entry.path);
        }
      }
      context.sink.add_file_docs(batch);
    }
    level = std::move(next);
  }

  const auto ended = std::chrono::system_clock::now();
  context.sink.commit_index();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ended - started).count();
  log::info(kWalkLog, "cost {} s, total {} files", std::max<int64_t>(0, seconds), count);
}

bool walk_all(WalkContext& context, const std::string& home_text, const std::vector<std::string>& roots) {
  const std::string home = normalize_path(home_text);
  start_walk_progress_ticker(context.metrics);

  auto present = [&](std::string_view key, const std::string& tree) {
    auto stored = context.store.get(std::string(key) + tree);
    return stored && stored->has_value();
  };
  auto put = [&](std::string_view key, const std::string& tree) {
    if (auto stored = context.store.put(std::string(key) + tree, "1"); !stored)
      log::error(kWalkLog, "the walk of {} cannot be recorded: {}", tree, stored.error().display());
  };
  bool committed = true;
  // Walks a tree not recorded as walked. One whose walk began before and
  // did not end may have stored part of it: what it finds again replaces
  // that. The end is recorded only when every change of it was committed.
  auto walk_tree = [&](const std::string& tree, const std::vector<std::string>& skip, bool add_home) {
    std::vector<std::string> indexed;
    if (present(kBegunKey, tree)) {
      log::info(kWalkLog, "the walk of {} did not end before; what it stored is replaced", tree);
      indexed = context.sink.paths_below(tree);
    } else {
      put(kBegunKey, tree);
    }
    const uint64_t failed_commits = context.sink.failed_commits();
    // Where the text differs from the one the walk reports for its root
    // (a Windows path), the home folder is added under both.
    if (add_home && root_entry_path(home) != home) {
      replace_held(context.sink, indexed, home);
      context.sink.add_file_doc(last_path_component(home), home, true, "");
    }
    walk_dir(context, tree, skip, indexed);
    if (context.sink.failed_commits() != failed_commits) {
      log::warn(kWalkLog, "the index could not commit the walk of {}; it is walked again at the next start", tree);
      committed = false;
      return;
    }
    put(kWalkedKey, tree);
  };

  const bool home_excluded = starts_with_any(home, context.exclude);
  if (home_excluded) {
    log::info(kWalkLog, "skip walk home {}", home);
  } else {
    log::info(kWalkLog, "start walk home {}", home);
    if (present(kWalkedKey, home)) {
      log::info(kWalkLog, "home walked {}", home);
    } else {
      walk_tree(home, {}, true);
    }
  }
  context.metrics.done->store(true);
  log::info(kWalkLog, "start walk root {}", home);

  uint64_t total = 0;
  for (const auto& root : roots)
    if (auto entries = list_top_level_entries(normalize_path(root))) total += entries->size();
  uint64_t index = 0;
  // The home folder has a walk of its own; an excluded one is not entered
  // anyway.
  const std::vector<std::string> skip = home_excluded ? std::vector<std::string>{} : std::vector<std::string>{home};
  for (const auto& root : roots) {
    auto entries = list_top_level_entries(normalize_path(root));
    if (!entries) continue;
    for (const std::string& entry : *entries) {
      const uint32_t progress = walk_progress(index++, total);
      context.metrics.progress->store(progress);
      log::info(kWalkLog, "walk progress {}", progress);
      if (present(kWalkedKey, entry)) {
        log::info(kWalkLog, "{} walked", entry);
        continue;
      }
      if (std::find(skip.begin(), skip.end(), entry) != skip.end()) continue;  // its own walk's
      walk_tree(entry, skip, false);
    }
  }
  return committed;
}

}  // namespace quelto::files
