#include "src/files/fs_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/files/exclusions.h"
#include "src/files/file_utils.h"
#include "src/files/stop_wait.h"

namespace quelto::files {
namespace {

constexpr std::string_view kFsWatcherLog = "app::files::fs_watcher";
// The program's own index and store change all the time; indexing them would
// only feed the index with itself.
constexpr std::string_view kOwnFolder = "queltocachedata";
// A source that keeps failing is asked again only after this pause.
constexpr std::chrono::seconds kRetryPause{1};

bool is_gone(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether the path names a folder, links followed; a path that is gone or
// unreadable is a file.
bool names_folder(const std::string& path) {
  struct stat st {};
  return stat_path(path, st, 0) == 0 && S_ISDIR(st.st_mode);
}

// What the watcher indexes of a reported path.
bool indexable(const std::string& path) {
  // Such a path cannot be carried as text through the index.
  return path.find(kOwnFolder) == std::string::npos && json::is_valid_utf8(path);
}

void add(FileIndexSink& sink, const std::string& path, bool is_dir) {
  const std::string name = last_path_component(path);
  sink.add_file_doc(name, path, is_dir, file_extension(name));
}

// Brings the index of everything below `root` back to the disk after
// reports were lost: what the watcher would have added and is missing is
// added, and what is indexed and no longer on disk, or lies below an excluded
// folder, is deleted. The tree is read as the walk reads it: hidden entries
// are passed over, links are not entered, nor other file systems, nor
// excluded folders; folders are opened by descriptor, at any depth.
void rescan(const std::string& root, FileIndexSink& sink, const std::vector<std::string>& exclude,
            std::stop_token stop) {
  const std::vector<std::string> indexed = sink.paths_below(root);
  std::vector<bool> seen(indexed.size(), false);
  auto note = [&](const std::string& path) {
    auto at = std::lower_bound(indexed.begin(), indexed.end(), path);
    if (at == indexed.end() || *at != path) return false;
    seen[static_cast<size_t>(at - indexed.begin())] = true;
    return true;
  };

  struct stat root_stat {};
  if (stat_path(root, root_stat, AT_SYMLINK_NOFOLLOW) != 0) return;
  std::vector<std::string> pending{root};
  while (!pending.empty() && !stop.stop_requested()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const OpenDir dir = open_dir(folder, O_NOFOLLOW);
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      // Hidden entries are left as the walk leaves them; those the watcher
      // indexed stay while they exist (below).
      if (name.starts_with(".")) continue;
      const std::string path = dir_entry_path(folder, name);
      if (!indexable(path)) continue;
      struct stat st {};
      const bool examined = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      const bool is_dir = examined && S_ISDIR(st.st_mode);
      if (!note(path)) add(sink, path, is_dir || (examined && S_ISLNK(st.st_mode) && names_folder(path)));
      if (is_dir && st.st_dev == root_stat.st_dev && !excludes_below(path, exclude)) pending.push_back(path);
    }
  }
  if (stop.stop_requested()) return;
  for (size_t i = 0; i < indexed.size(); ++i) {
    if (seen[i]) continue;
    // Not met by the scan; it may lie where the scan does not look.
    struct stat st {};
    if (excludes_entry(indexed[i], exclude) || is_gone(stat_path(indexed[i], st, AT_SYMLINK_NOFOLLOW)))
      sink.delete_by_path(indexed[i]);
  }
}

// The next report; none once `stop` is requested, or a rescan is: `rescan`
// is the token of the next rescan request, when there can be one.
std::expected<std::optional<platform::FsEvent>, common::IoError> next_report(platform::FsEventSource& source,
                                                                              std::stop_token stop,
                                                                              std::stop_token rescan) {
  if (!rescan.stop_possible()) return source.next(stop);
  std::stop_source wake;
  std::stop_callback on_stop(stop, [&] { wake.request_stop(); });
  std::stop_callback on_rescan(rescan, [&] { wake.request_stop(); });
  return source.next(wake.get_token());
}

}  // namespace

void RescanRequests::request() {
  std::lock_guard lock(mutex_);
  ++made_;
  next_.request_stop();
  next_ = std::stop_source();
}

std::pair<uint64_t, std::stop_token> RescanRequests::current() const {
  std::lock_guard lock(mutex_);
  return {made_, next_.get_token()};
}

void fs_watch_loop(const std::string& root, const platform::FsWatchers& watchers, FileIndexSink& sink,
                   const WatchSettings& settings, std::stop_token stop) {
  uint64_t rescans_taken = settings.rescans ? settings.rescans->current().first : 0;
  auto source = watchers.watch(root);
  if (!source) {
    log::error(kFsWatcherLog, "Some({})", source.error().debug());
    log::error(kFsWatcherLog, "watch {} err ", root);
    return;
  }
  log::info(kFsWatcherLog, "fs watcher started");
  bool rescan_due = settings.rescan_first;
  while (!stop.stop_requested()) {
    std::stop_token next_rescan;
    if (settings.rescans) {
      const auto [made, next] = settings.rescans->current();
      rescan_due = rescan_due || made != rescans_taken;
      rescans_taken = made;
      next_rescan = next;
    }
    if (rescan_due) {
      rescan_due = false;
      log::info(kFsWatcherLog, "the index may lack changes below {}; rescanning it", root);
      rescan(root, sink, settings.exclude, stop);
      continue;
    }
    auto received = next_report(**source, stop, next_rescan);
    if (!received) {
      log::error(kFsWatcherLog, "watch error: {}", received.error().debug());
      wait_or_stop(stop, kRetryPause);
      continue;
    }
    if (!received->has_value()) continue;  // stopped, or a rescan is due
    const platform::FsEvent& event = **received;
    if (!event.path && event.change) {
      log::warn(kFsWatcherLog, "change reports below {} were lost; rescanning it", root);
      rescan(root, sink, settings.exclude, stop);
      continue;
    }
    if (!event.path || !event.change) {
      log::error(kFsWatcherLog, "broken event: {}", platform::fs_event_debug(event));
      continue;
    }
    const std::string& path = *event.path;
    if (!indexable(path)) continue;
    if (*event.change == platform::FsChange::Removed) {
      // A folder that leaves takes the documents of its whole tree along.
      if (event.folder) sink.delete_below(path);
      else sink.delete_by_path(path);
      continue;
    }
    if (excludes_entry(path, settings.exclude)) continue;
    add(sink, path, names_folder(path));
  }
}

void start_fs_watchers(const std::vector<std::string>& roots, const platform::FsWatchers& watchers,
                       FileIndexSink& sink, WatchSettings settings, const ThreadStarter& start_thread) {
  if (!settings.rescans) settings.rescans = std::make_shared<RescanRequests>();
  sink.on_commits_resumed([rescans = settings.rescans] { rescans->request(); });
  for (const auto& root : roots) {
    start_thread("fs-watch " + root, [root, &watchers, &sink, settings](std::stop_token stop) {
      try {
        fs_watch_loop(root, watchers, sink, settings, stop);
      } catch (const std::exception& e) {
        log::error(kFsWatcherLog, "watch {} ended: {}", root, e.what());
      }
    });
  }
}

}  // namespace quelto::files
