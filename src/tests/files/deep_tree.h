// Trees deeper than the kernel's limit on a path text, for tests: made,
// written and removed one level at a time through folder descriptors, never
// through a whole path.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace quelto::testing {

// "level_0_folder/level_1_folder/…" with `levels` folders.
inline std::string deep_relative_path(int levels) {
  std::string out;
  for (int level = 0; level < levels; ++level) {
    if (!out.empty()) out += '/';
    out += "level_" + std::to_string(level) + "_folder";
  }
  return out;
}

inline std::vector<std::string> deep_components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folder of the absolute `path`'s components before the last `keep`,
// made when `make` is set; -1 when it cannot be had.
inline int open_deep_folder(std::string_view path, size_t keep, bool make) {
  const std::vector<std::string> parts = deep_components(path);
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; fd >= 0 && i + keep < parts.size(); ++i) {
    if (make) ::mkdirat(fd, parts[i].c_str(), 0755);
    const int next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Makes every folder of the absolute `path`.
inline bool make_deep_folders(std::string_view path) {
  const int fd = open_deep_folder(path, 0, true);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Writes the file at the absolute `path`, whose folders exist.
inline bool write_deep_file(std::string_view path, std::string_view content) {
  const int folder = open_deep_folder(path, 1, false);
  if (folder < 0) return false;
  const std::string name = deep_components(path).back();
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(folder);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return written;
}

// Removes everything inside the folder `fd` (which it closes).
inline void remove_deep_content(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) continue;
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) remove_deep_content(child);
    ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

// Removes the tree at the absolute `path` however deep it is; a temporary
// folder's own removal goes by whole paths and would leave it behind.
inline void remove_deep_tree(std::string_view path) {
  const int folder = open_deep_folder(path, 1, false);
  if (folder < 0) return;
  const std::string name = deep_components(path).back();
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) remove_deep_content(fd);
  ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  ::close(folder);
}

// Removes the tree at `path` when it goes out of scope.
class DeepTreeRemover {
 public:
  explicit DeepTreeRemover(std::string path) : path_(std::move(path)) {}
  ~DeepTreeRemover() { remove_deep_tree(path_); }
  DeepTreeRemover(const DeepTreeRemover&) = delete;
  DeepTreeRemover& operator=(const DeepTreeRemover&) = delete;

 private:
  std::string path_;
};

}  // namespace quelto::testing
