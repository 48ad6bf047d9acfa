#include "src/files/held_changes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "src/files/exclusions.h"
#include "src/files/file_utils.h"

namespace quelto::files {
namespace {

bool is_gone_error(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether the path names a folder, links followed; a path that is gone or
// unreadable is a file.
bool held_names_folder(const std::string& path) {
  struct stat st {};
  return stat_path(path, st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Whether `path` is on the disk (a link counts, wherever it leads).
bool held_on_disk(const std::string& path) {
  struct stat st {};
  return !is_gone_error(stat_path(path, st, AT_SYMLINK_NOFOLLOW));
}

}  // namespace

void HeldChanges::changed(const std::string& path, bool created) {
  auto [at, added] = held_.try_emplace(path, Held{State::Present, created, false});
  if (!added) at->second.state = State::Present;
}

void HeldChanges::removed(const std::string& path, bool folder) {
  if (folder) {
    // What was held below the folder left with it; the tree's delete covers
    // whatever of it the index has.
    std::string below = path;
    while (!below.empty() && below.back() == '/') below.pop_back();
    std::string after_below = below + "0";  // "0" is the byte after "/"
    below += '/';
    held_.erase(held_.lower_bound(below), held_.lower_bound(after_below));
  }
  auto [at, added] = held_.try_emplace(path, Held{State::Gone, false, folder});
  if (added) return;
  Held& held = at->second;
  held.state = State::Gone;
  // A folder made since the last hand-over had nothing of its tree indexed.
  if (!held.fresh) held.tree_gone = held.tree_gone || folder;
}

void HeldChanges::recheck(const std::string& path) {
  auto [at, added] = held_.try_emplace(path, Held{State::Recheck, false, false});
  if (added) return;
  at->second.state = State::Recheck;
  at->second.fresh = false;
}

size_t HeldChanges::hand_over(FileIndexSink& sink, const std::vector<std::string>& exclude) const {
  struct Add {
    std::string name;
    const std::string* path;
    bool is_dir;
    bool fresh;
  };
  std::vector<Add> adds;
  size_t operations = 0;
  for (const auto& [path, held] : held_) {
    if (held.tree_gone) {
      sink.delete_below(path);
      ++operations;
    }
  }
  for (const auto& [path, held] : held_) {
    switch (held.state) {
      case State::Present:
        adds.push_back({last_path_component(path), &path, held_names_folder(path), held.fresh});
        break;
      case State::Gone:
        if (held.fresh || held.tree_gone) break;
        sink.delete_by_path(path);
        ++operations;
        break;
      case State::Recheck:
        if (held_on_disk(path) && !excludes_entry(path, exclude)) {
          adds.push_back({last_path_component(path), &path, held_names_folder(path), false});
        } else if (!held.tree_gone) {
          sink.delete_below(path);
          ++operations;
        }
        break;
    }
  }
  if (adds.empty()) return operations;
  std::vector<FileDoc> docs;
  docs.reserve(adds.size());
  for (const Add& add : adds) {
    docs.push_back(FileDoc{add.name, *add.path, add.is_dir, file_extension(add.name), add.fresh});
  }
  sink.add_file_docs(docs);
  return operations + docs.size();
}

}  // namespace quelto::files
