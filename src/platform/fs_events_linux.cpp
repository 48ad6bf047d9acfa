// A folder that appears is scanned once, and what is already inside it is
// reported as created: those entries may have been made before its watch was
// in place. A folder that leaves a path (moved away or renamed) has its
// watches and those of every folder below it dropped; when it arrives
// elsewhere in the tree it is watched afresh under its new path. Folders are
// opened and examined relative to their parent's descriptor, so a tree of
// any depth is watched. Each watched folder is remembered as the folder it
// is in and its name: a tree of tens of thousands of folders is watched for
// the program's life, and whole paths would store every leading folder's
// name again for each folder below it.
//
// After reports were lost, a folder is known to be unchanged when its inode
// and its change time are what they were when it was last looked at: adding,
// removing or renaming an entry sets the folder's change time (as it sets
// its modification time, which a program may set back; the change time it
// cannot). Time stamps are coarse, so a change in the same tick as the look
// would leave the time as it was: a folder changed within a second of being
// looked at is taken as changed at the next look.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "src/files/file_utils.h"
#include "src/platform/fs_events_linux.h"

namespace quelto::platform {
namespace {

constexpr std::string_view kFsEventsLinuxLog = "app::files::fs_watcher";
constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string join(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// The parent of a root.
constexpr int kNoParent = -1;
// How long reports are let gather before they are read: far below the
// queue's room at any rate a disk makes them, and far below what the
// watcher holds changes for anyway.
constexpr int kGatherMs = 50;
// A change time that matches none: the folder is taken as changed.
constexpr int64_t kUnsettled = INT64_MIN;

int64_t change_time_ns(const timespec& at) { return int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec; }

// The change time to compare with at the next look: none when the folder
// changed so recently that a change in the same tick would not move it.
int64_t settled_change_time(const struct stat& st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t changed = change_time_ns(st.st_ctim);
  return changed >= change_time_ns(now) - 1'000'000'000 ? kUnsettled : changed;
}

class InotifySource final : public FsEventSource {
 public:
  InotifySource(int fd, int wake, AddWatch add_watch) : fd_(fd), wake_(wake), add_watch_(std::move(add_watch)) {}
  ~InotifySource() override {
    close(fd_);
    close(wake_);
  }
  InotifySource(const InotifySource&) = delete;
  InotifySource& operator=(const InotifySource&) = delete;

  // Watches `folder` (named `name` in the folder watched as `parent`, or a
  // root: no parent, its whole path as name) and the folders below it.
  // Entries found inside are reported when `report` is set, as created when
  // `created` is (the folder was just made: nothing was below it). False
  // when `folder` itself could not be watched; `error` then holds why.
  bool watch_tree(const std::string& folder, int parent, std::string_view name, bool report, int& error,
                  bool created = false) {
    struct stat top{};
    if (const int failed = files::stat_path(folder, top, AT_SYMLINK_NOFOLLOW); failed != 0) {
      error = failed;
      return false;
    }
    const int wd = add_watch(folder, parent, name, top, error);
    if (wd < 0) return false;
    // Folders wait by path, not by descriptor: a wide tree would hold more
    // descriptors than a process may open.
    std::vector<std::pair<std::string, int>> pending{{folder, wd}};
    while (!pending.empty()) {
      const auto [current, current_wd] = std::move(pending.back());
      pending.pop_back();
      const files::OpenDir dir = files::open_dir(current, O_NOFOLLOW);
      if (!dir) continue;  // unreadable folders stay unwatched below
      while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        const std::string path = join(current, entry_name);
        if (report) events_.push_back(FsEvent{path, FsChange::Other, false, created});
        // Links are not followed and other mounted file systems are not entered.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        struct stat st{};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_dev != top.st_dev)
          continue;
        int sub_error = 0;
        if (const int sub = add_watch(path, current_wd, entry_name, st, sub_error); sub >= 0)
          pending.emplace_back(path, sub);
      }
    }
    return true;
  }

  std::expected<std::optional<FsEvent>, common::IoError> next_until(std::stop_token stop,
                                                                     Deadline deadline) override {
    std::stop_callback wake_up(stop, [this] {
      const uint64_t one = 1;
      [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    });
    while (events_.empty()) {
      if (stop.stop_requested()) return std::nullopt;
      int timeout = -1;
      if (deadline != Deadline::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
        if (left <= 0) return std::nullopt;
        timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, timeout) < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(common::IoError::last_os_error());
      }
      if (stop.stop_requested()) return std::nullopt;
      if (fds[1].revents & POLLIN) {
        // The wake-up of an earlier wait that was stopped: taken, or every
        // later wait would spin on it.
        uint64_t wakes = 0;
        [[maybe_unused]] auto taken = read(wake_, &wakes, sizeof wakes);
      }
      if (fds[0].revents & POLLIN) {
        // Reports come in runs (a program makes many files): they are let
        // gather for a moment and read together, rather than with a wake-up
        // and a read each. The pause ends early with a stop.
        pollfd stopped{wake_, POLLIN, 0};
        if (poll(&stopped, 1, kGatherMs) > 0 && stop.stop_requested()) return std::nullopt;
        if (auto read_ok = read_reports(); !read_ok) return std::unexpected(read_ok.error());
      }
    }
    FsEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // Walks the watched tree from its roots, each folder by its path, so that
  // a folder no longer at its path is dropped with every folder below it.
  std::optional<std::vector<std::string>> changed_folders() override {
    std::vector<std::string> changed;
    std::vector<std::pair<int, std::string>> pending;
    for (const auto& [wd, folder] : folders_)
      if (folder.parent == kNoParent) pending.emplace_back(wd, folder.name);
    while (!pending.empty()) {
      const auto [wd, path] = std::move(pending.back());
      pending.pop_back();
      auto known = folders_.find(wd);
      if (known == folders_.end()) continue;
      struct stat st{};
      if (files::stat_path(path, st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_ino != known->second.inode) {
        drop_trees({wd});
        continue;
      }
      if (change_time_ns(st.st_ctim) != known->second.changed) {
        changed.push_back(path);
        known->second.changed = settled_change_time(st);
        watch_new_folders(path, wd, st.st_dev);
      }
      for (const int child : folders_.at(wd).children)
        pending.emplace_back(child, join(path, folders_.at(child).name));
    }
    return changed;
  }

 private:
  // Watches `folder`, known as `name` in `parent` and found as `st`: its
  // watch, or -1 with `error` set. A path too long for the kernel is handed
  // over as the link in /proc of a descriptor of the folder; that link must
  // be followed, and it leads to the folder itself.
  int add_watch(const std::string& folder, int parent, std::string_view name, const struct stat& st, int& error) {
    int wd = -1;
    error = 0;
    if (folder.size() < PATH_MAX) {
      wd = add_watch_(fd_, folder.c_str(), kMask);
      if (wd < 0) error = errno;
    } else if (files::OpenFd at = files::open_path(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW)) {
      wd = add_watch_(fd_, ("/proc/self/fd/" + std::to_string(at.get())).c_str(), kMask & ~IN_DONT_FOLLOW);
      if (wd < 0) error = errno;
    } else {
      error = errno;
    }
    if (wd < 0) {
      if (error == ENOSPC) note_unwatched(folder);
      return -1;
    }
    if (!remember(wd, parent, name)) {
      error = ELOOP;
      return -1;
    }
    Folder& known = folders_.at(wd);
    known.inode = st.st_ino;
    known.changed = settled_change_time(st);
    return wd;
  }

  // Watches the folders in `folder` (watched as `wd`, on device `device`)
  // that are not watched under their names, or are watched there as another
  // folder: their reports were lost. What they hold is reported.
  void watch_new_folders(const std::string& folder, int wd, dev_t device) {
    const files::OpenDir dir = files::open_dir(folder, O_NOFOLLOW);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
      struct stat st{};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_dev != device)
        continue;
      bool watched = false;
      std::vector<int> replaced;
      for (const int child : folders_.at(wd).children) {
        const Folder& known = folders_.at(child);
        if (known.name != name) continue;
        if (known.inode == st.st_ino) watched = true;
        else replaced.push_back(child);
      }
      drop_trees(replaced);
      int error = 0;
      if (!watched) watch_tree(join(folder, name), wd, name, true, error);
    }
  }

  // A folder watched again (the kernel gives the watch it has) is known
  // under its newest place, with the folders below it. Not when that place
  // is inside the folder itself (a folder mounted below itself, or reports
  // not yet read about folders moved into each other): false then.
  bool remember(int wd, int parent, std::string_view name) {
    auto [known, added] = folders_.try_emplace(wd);
    Folder& folder = known->second;
    if (!added) {
      if (folder.parent == parent && folder.name == name) return true;
      for (int at = parent; at != kNoParent; at = folders_.at(at).parent)
        if (at == wd) return false;
      unlink(wd, folder.parent);
    }
    folder.parent = parent;
    folder.name = name;
    if (parent != kNoParent) folders_.at(parent).children.push_back(wd);
    return true;
  }

  // Takes `wd` out of its parent's folders.
  void unlink(int wd, int parent) {
    if (parent == kNoParent) return;
    std::vector<int>& siblings = folders_.at(parent).children;
    if (auto it = std::find(siblings.begin(), siblings.end(), wd); it != siblings.end()) {
      *it = siblings.back();
      siblings.pop_back();
    }
  }

  std::string path_of(int wd) const {
    std::vector<const std::string*> names;
    for (int at = wd; at != kNoParent;) {
      const Folder& folder = folders_.at(at);
      names.push_back(&folder.name);
      at = folder.parent;
    }
    std::string path = *names.back();
    for (auto name = names.rbegin() + 1; name != names.rend(); ++name) path = join(path, **name);
    return path;
  }

  // The watch ended (its folder went, or its file system): the folders that
  // were below it, if any still are, keep their whole paths.
  void forget(int wd) {
    auto known = folders_.find(wd);
    if (known == folders_.end()) return;
    for (const int child : known->second.children) {
      Folder& below = folders_.at(child);
      below.name = path_of(child);
      below.parent = kNoParent;
    }
    unlink(wd, known->second.parent);
    folders_.erase(known);
  }

  // Drops the watches of the folder `name` in `parent` and of every folder
  // below it: they left this path, and a watch kept would report their
  // changes under it.
  void drop_watches(int parent, std::string_view name) {
    std::vector<int> dropped;
    for (const int child : folders_.at(parent).children)
      if (folders_.at(child).name == name) dropped.push_back(child);
    drop_trees(std::move(dropped));
  }

  // Drops the watches `dropped` and those of every folder below them.
  void drop_trees(std::vector<int> dropped) {
    for (size_t i = 0; i < dropped.size(); ++i) {
      const std::vector<int>& below = folders_.at(dropped[i]).children;
      dropped.insert(dropped.end(), below.begin(), below.end());
    }
    for (const int wd : dropped) unlink(wd, folders_.at(wd).parent);
    for (const int wd : dropped) {
      ::inotify_rm_watch(fd_, wd);
      folders_.erase(wd);
    }
  }

  void note_unwatched(const std::string& folder) {
    if (limit_logged_) return;
    limit_logged_ = true;
    log::warn(kFsEventsLinuxLog,
              "the kernel's limit of watched folders is reached; {} and the folders found after it are not watched",
              folder);
  }

  std::expected<void, common::IoError> read_reports() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EAGAIN) return {};
        if (errno == EINTR) continue;
        return std::unexpected(common::IoError::last_os_error());
      }
      size_t offset = 0;
      while (offset + sizeof(inotify_event) <= static_cast<size_t>(got)) {
        inotify_event header{};
        std::memcpy(&header, buffer + offset, sizeof header);
        const size_t size = sizeof(inotify_event) + header.len;
        if (offset + size > static_cast<size_t>(got)) break;
        const char* name = buffer + offset + sizeof(inotify_event);
        take(header, header.len > 0 ? std::string_view(name, strnlen(name, header.len)) : std::string_view());
        offset += size;
      }
    }
  }

  void take(const inotify_event& report, std::string_view name) {
    if (report.mask & IN_Q_OVERFLOW) {
      // Reports were lost: a rescan is due. One asked for and not yet taken
      // covers the later losses too.
      if (events_.empty() || events_.back().path) events_.push_back(FsEvent{std::nullopt, FsChange::Other});
      return;
    }
    if (report.mask & IN_IGNORED) {
      forget(report.wd);
      return;
    }
    if (!folders_.contains(report.wd) || name.empty()) return;
    const std::string path = join(path_of(report.wd), name);
    const bool is_dir = (report.mask & IN_ISDIR) != 0;
    if (report.mask & (IN_DELETE | IN_MOVED_FROM)) {
      if (is_dir) drop_watches(report.wd, name);
      events_.push_back(FsEvent{path, FsChange::Removed, is_dir});
      return;
    }
    const bool created = (report.mask & IN_CREATE) != 0;
    events_.push_back(FsEvent{path, FsChange::Other, false, created});
    if (is_dir && (report.mask & (IN_CREATE | IN_MOVED_TO))) {
      int error = 0;
      watch_tree(path, report.wd, name, true, error, created);
    }
  }

  int fd_;
  int wake_;
  AddWatch add_watch_;
  struct Folder {
    std::string name;           // in its parent; a root's whole path
    std::vector<int> children;  // the watches of the folders in it
    int parent = kNoParent;     // the watch of the folder it is in
    ino_t inode = 0;
    int64_t changed = kUnsettled;  // its change time when last looked at
  };
  std::unordered_map<int, Folder> folders_;  // by watch
  std::deque<FsEvent> events_;
  bool limit_logged_ = false;
};

}  // namespace

InotifyWatchers::InotifyWatchers(AddWatch add_watch)
    : add_watch_(add_watch ? std::move(add_watch) : AddWatch(::inotify_add_watch)) {}

std::expected<std::unique_ptr<FsEventSource>, common::IoError> InotifyWatchers::watch(std::string_view root) const {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    auto error = common::IoError::last_os_error();
    close(fd);
    return std::unexpected(std::move(error));
  }
  auto source = std::make_unique<InotifySource>(fd, wake, add_watch_);
  int error = 0;
  const std::string path(root);
  if (!source->watch_tree(path, kNoParent, path, false, error)) return std::unexpected(common::IoError::from_errno(error));
  return source;
}

const FsWatchers& system_fs_watchers() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const InotifyWatchers* watchers = new InotifyWatchers;
  return *watchers;
}

}  // namespace quelto::platform
