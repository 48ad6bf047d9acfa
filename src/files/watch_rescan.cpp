#include "src/files/watch_rescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "common/json/reader.h"
#include "src/files/exclusions.h"
#include "src/files/file_utils.h"

namespace quelto::files {
namespace {

// The program's own index and store change all the time; indexing them would
// only feed the index with itself.
constexpr std::string_view kOwnFolder = "queltocachedata";
// How many entries a rescan reads between calls of `meanwhile`.
constexpr size_t kEntriesBetweenBreaks = 4096;

bool rescan_gone(const std::string& path) {
  struct stat st {};
  const int error = stat_path(path, st, AT_SYMLINK_NOFOLLOW);
  return error == ENOENT || error == ENOTDIR;
}

// `folder` without the separators it ends in; the root "/" gives "".
std::string_view without_trailing_separators(std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// Whether a folder on the way from `root` down to `folder` (itself too) is
// hidden: the walk never reads below it.
bool in_hidden_place(std::string_view root, std::string_view folder) {
  if (!folder.starts_with(root)) return false;
  std::string_view rest = folder.substr(root.size());
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.starts_with(".")) return true;
    const size_t separator = rest.find('/');
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator);
  }
  return false;
}

class RescanPass {
 public:
  RescanPass(const RescanArea& area, const std::function<void(const std::string&)>& recheck,
             const std::function<void()>& meanwhile, std::stop_token stop)
      : area_(area), recheck_(recheck), meanwhile_(meanwhile), stop_(std::move(stop)) {}

  bool start() { return stat_path(area_.root, root_stat_, AT_SYMLINK_NOFOLLOW) == 0; }
  size_t handed() const { return handed_; }

  // The tree below `folder` as the walk reads it; `visit` gets each entry's
  // path and whether it is a folder the walk would enter.
  template <class Visit>
  void read_tree(const std::string& folder, Visit visit) {
    std::vector<std::string> pending{folder};
    while (!pending.empty() && !stop_.stop_requested()) {
      const std::string current = std::move(pending.back());
      pending.pop_back();
      const OpenDir dir = open_dir(current, O_NOFOLLOW);
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Hidden entries are left as the walk leaves them.
        if (name.starts_with(".")) continue;
        const std::string path = dir_entry_path(current, name);
        if (!watch_indexable(path)) continue;
        pause_now_and_then();
        const bool entered = enters(::dirfd(dir.get()), entry->d_name, path);
        visit(path);
        if (entered) pending.push_back(path);
      }
    }
  }

  // Everything below `root` against everything the index holds below it.
  void whole_tree(FileIndexSink& sink) {
    const std::vector<std::string> indexed = sink.paths_below(area_.root);
    std::vector<bool> seen(indexed.size(), false);
    read_tree(area_.root, [&](const std::string& path) {
      auto at = std::lower_bound(indexed.begin(), indexed.end(), path);
      if (at != indexed.end() && *at == path) seen[static_cast<size_t>(at - indexed.begin())] = true;
      else hand(path);
    });
    if (stop_.stop_requested()) return;
    for (size_t i = 0; i < indexed.size(); ++i) {
      // Not met by the reading; it may lie where the walk does not look.
      if (!seen[i] && (excludes_entry(indexed[i], area_.exclude) || rescan_gone(indexed[i]))) hand(indexed[i]);
    }
  }

  // The entries of `folder` against the index's entries of it. A folder
  // that appeared in it is read whole: nothing of it can be indexed yet.
  void one_folder(FileIndexSink& sink, const std::string& folder) {
    const std::string_view base = without_trailing_separators(folder);
    const std::string prefix = std::string(base) + "/";
    std::set<std::string> indexed;
    for (std::string& path : sink.paths_below(folder))
      if (path.size() > prefix.size() && path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
        indexed.insert(std::move(path));
    // Nothing is added where the walk does not read; what the index holds
    // there stays while it is on the disk.
    const bool excluded = excludes_below(folder, area_.exclude);
    const bool readable = !excluded && !in_hidden_place(without_trailing_separators(area_.root), base);
    std::set<std::string> listed;
    if (const OpenDir dir = excluded ? OpenDir() : open_dir(folder, O_NOFOLLOW)) {
      while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir_entry_path(folder, name);
        if (!readable || name.starts_with(".") || !watch_indexable(path)) {
          listed.insert(std::move(path));
          continue;
        }
        pause_now_and_then();
        const bool known = indexed.contains(path);
        if (!known) hand(path);
        if (!known && enters(::dirfd(dir.get()), entry->d_name, path)) read_tree(path, [&](const std::string& below) { hand(below); });
        listed.insert(std::move(path));
      }
    }
    for (const std::string& path : indexed)
      if (!listed.contains(path)) hand(path);
  }

 private:
  // Whether the walk enters the entry `name` of the folder open as `dir`:
  // a folder, not a link, on the root's file system, not excluded.
  bool enters(int dir, const char* name, const std::string& path) const {
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == root_stat_.st_dev && !excludes_below(path, area_.exclude);
  }

  void hand(const std::string& path) {
    recheck_(path);
    ++handed_;
  }

  void pause_now_and_then() {
    if (++entries_ % kEntriesBetweenBreaks == 0 && meanwhile_) meanwhile_();
  }

  const RescanArea& area_;
  const std::function<void(const std::string&)>& recheck_;
  const std::function<void()>& meanwhile_;
  std::stop_token stop_;
  struct stat root_stat_ {};
  size_t entries_ = 0;
  size_t handed_ = 0;
};

}  // namespace

bool watch_indexable(std::string_view path) {
  // Such a path cannot be carried as text through the index.
  return path.find(kOwnFolder) == std::string_view::npos && json::is_valid_utf8(path);
}

size_t rescan_differences(const RescanArea& area, FileIndexSink& sink,
                          const std::function<void(const std::string&)>& recheck,
                          const std::function<void()>& meanwhile, std::stop_token stop) {
  RescanPass pass(area, recheck, meanwhile, stop);
  if (!pass.start()) return 0;
  if (!area.folders) {
    pass.whole_tree(sink);
    return pass.handed();
  }
  for (const std::string& folder : *area.folders) {
    if (stop.stop_requested()) break;
    pass.one_folder(sink, folder);
    if (meanwhile) meanwhile();
  }
  return pass.handed();
}

}  // namespace quelto::files
