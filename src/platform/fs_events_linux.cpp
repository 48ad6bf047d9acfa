// A folder that appears is scanned once, and what is already inside it is
// reported as created: those entries may have been made before its watch was
// in place.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "src/platform/fs_events_linux.h"

namespace quelto::platform {
namespace {

constexpr std::string_view kTarget = "app::files::fs_watcher";
constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string join(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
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

  // Watches `folder` and the folders below it. Entries found inside are
  // reported as created when `report` is set. False when `folder` itself
  // could not be watched; `error` then holds why.
  bool watch_tree(const std::string& folder, bool report, int& error) {
    struct stat top{};
    if (lstat(folder.c_str(), &top) != 0) {
      error = errno;
      return false;
    }
    if (!add_watch(folder, error)) return false;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
      const std::string current = std::move(pending.back());
      pending.pop_back();
      DIR* dir = opendir(current.c_str());
      if (dir == nullptr) continue;  // unreadable folders stay unwatched below
      while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = join(current, name);
        if (report) events_.push_back(FsEvent{path, FsChange::Other});
        struct stat st{};
        // Links are not followed and other mounted file systems are not entered.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != top.st_dev) continue;
        int sub_error = 0;
        if (add_watch(path, sub_error)) pending.push_back(path);
      }
      closedir(dir);
    }
    return true;
  }

  std::expected<std::optional<FsEvent>, common::IoError> next(std::stop_token stop) override {
    std::stop_callback wake_up(stop, [this] {
      const uint64_t one = 1;
      [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    });
    while (events_.empty()) {
      if (stop.stop_requested()) return std::nullopt;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(common::IoError::last_os_error());
      }
      if (stop.stop_requested()) return std::nullopt;
      if (fds[0].revents & POLLIN) {
        if (auto read_ok = read_reports(); !read_ok) return std::unexpected(read_ok.error());
      }
    }
    FsEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  bool add_watch(const std::string& folder, int& error) {
    const int wd = add_watch_(fd_, folder.c_str(), kMask);
    if (wd < 0) {
      error = errno;
      if (error == ENOSPC) note_unwatched(folder);
      return false;
    }
    folders_[wd] = folder;  // a folder moved inside the tree keeps its watch, under its new path
    return true;
  }

  void note_unwatched(const std::string& folder) {
    if (limit_logged_) return;
    limit_logged_ = true;
    log::warn(kTarget,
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
      events_.push_back(FsEvent{std::nullopt, FsChange::Other});  // reports were lost: a rescan is due
      return;
    }
    if (report.mask & IN_IGNORED) {
      folders_.erase(report.wd);
      return;
    }
    auto folder = folders_.find(report.wd);
    if (folder == folders_.end() || name.empty()) return;
    const std::string path = join(folder->second, name);
    if (report.mask & (IN_DELETE | IN_MOVED_FROM)) {
      events_.push_back(FsEvent{path, FsChange::Removed});
      return;
    }
    events_.push_back(FsEvent{path, FsChange::Other});
    if ((report.mask & IN_ISDIR) && (report.mask & (IN_CREATE | IN_MOVED_TO))) {
      int error = 0;
      watch_tree(path, true, error);
    }
  }

  int fd_;
  int wake_;
  AddWatch add_watch_;
  std::unordered_map<int, std::string> folders_;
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
  if (!source->watch_tree(std::string(root), false, error)) return std::unexpected(common::IoError::from_errno(error));
  return source;
}

const FsWatchers& system_fs_watchers() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const InotifyWatchers* watchers = new InotifyWatchers;
  return *watchers;
}

}  // namespace quelto::platform
