#include "src/files/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/json/reader.h"
#include "src/app/settings.h"

namespace quelto::files {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool is_indexed_kind(platform::DriveKind kind) {
  return kind == platform::DriveKind::Fixed || kind == platform::DriveKind::Removable;
}

void remove_all(std::string& text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// File systems nest in one tree on Linux: a folder where another file system
// is mounted belongs to that one, which is a drive root of its own or not a
// drive at all (/proc, /sys, /dev, /run). An entry that cannot be examined is
// kept; the walk reports it.
bool is_other_file_system(DIR* dir, const char* name, dev_t folder_device) {
  struct stat st {};
  if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return st.st_dev != folder_device;
}

// The longest path text handed to the kernel at once, well below its limit.
constexpr size_t kPiece = PATH_MAX - 256;

// The folder that holds the last piece of `path` (AT_FDCWD when the path is
// short) and that piece, which the kernel then takes relative to it.
struct Relative {
  OpenFd folder;
  std::string rest;
  int at() const { return folder ? folder.get() : AT_FDCWD; }
};

std::expected<Relative, int> relative(std::string_view path) {
  Relative out;
  size_t start = 0;
  while (path.size() - start > kPiece) {
    const size_t cut = path.rfind('/', start + kPiece);
    // Only a name longer than a piece leaves no "/" to cut at.
    if (cut == std::string_view::npos || cut <= start) return std::unexpected(ENAMETOOLONG);
    const std::string piece(path.substr(start, cut - start));
    const int fd = ::openat(out.at(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    out.folder = OpenFd(fd);
    start = cut + 1;
  }
  out.rest.assign(path.substr(start));
  // The whole path was folders: the last one opened is meant.
  if (out.rest.empty() && out.folder) out.rest = ".";
  return out;
}

}  // namespace

OpenFd& OpenFd::operator=(OpenFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OpenFd::~OpenFd() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFd open_path(std::string_view path, int flags) {
  auto at = relative(path);
  if (!at) {
    errno = at.error();
    return OpenFd();
  }
  return OpenFd(::openat(at->at(), at->rest.c_str(), flags | O_CLOEXEC));
}

void DirCloser::operator()(DIR* dir) const { ::closedir(dir); }

OpenDir open_dir(std::string_view path, int flags) {
  OpenFd fd = open_path(path, O_RDONLY | O_DIRECTORY | flags);
  OpenDir dir(fd ? ::fdopendir(fd.get()) : nullptr);
  if (dir) fd.release();  // the listing owns it now
  return dir;
}

int stat_path(std::string_view path, struct stat& out, int at_flags) {
  auto at = relative(path);
  if (!at) return at.error();
  return ::fstatat(at->at(), at->rest.c_str(), &out, at_flags) == 0 ? 0 : errno;
}

int statx_path(std::string_view path, int at_flags, unsigned mask, struct statx& out) {
  auto at = relative(path);
  if (!at) return at.error();
  return ::statx(at->at(), at->rest.c_str(), at_flags, mask, &out) == 0 ? 0 : errno;
}

std::string app_data_dir() {
  if (auto dir = app::settings::get(app::settings::kDataDir)) return *dir;
  // Relative XDG values are invalid and must be ignored.
  if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg + "/quelto";
  if (std::string home = env("HOME"); !home.empty() && home.front() == '/') return home + "/.local/share/quelto";
  throw std::runtime_error("no per-user data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
}

std::string normalize_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string last_path_component(std::string_view path, char separator) {
  const char separators[] = {'/', separator, '\0'};
  size_t slash = path.find_last_of(separators);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view file_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string dir_entry_path(std::string_view folder, std::string_view name, char separator) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/' && out.back() != separator) out.push_back(separator);
  out.append(name);
  return out;
}

std::vector<std::string> list_drive_roots(const platform::Drives& drives) {
  std::vector<std::string> roots;
  for (platform::Drive& drive : drives.list()) {
    if (is_indexed_kind(drive.kind)) roots.push_back(std::move(drive.root));
  }
  std::stable_sort(roots.begin(), roots.end());
  return roots;
}

std::vector<std::string> list_drive_roots() { return list_drive_roots(platform::system_drives()); }

std::vector<std::string> drive_letters(const platform::Drives& drives) {
  std::vector<std::string> letters = list_drive_roots(drives);
  for (std::string& letter : letters) remove_all(letter, ":/");
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::vector<std::string> drive_letters() { return drive_letters(platform::system_drives()); }

std::string volume_path(std::string_view letter) {
  std::string out = R"(\\?\)";
  out.append(letter);
  out.push_back(':');
  return out;
}

std::expected<std::vector<std::string>, common::IoError> list_top_level_entries(std::string_view folder,
                                                                                char separator) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(std::string(folder).c_str()));
  if (!dir) return std::unexpected(common::IoError::last_os_error());
  struct stat folder_stat {};
  if (::fstat(::dirfd(dir.get()), &folder_stat) != 0) return std::unexpected(common::IoError::last_os_error());
  std::vector<std::string> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Such a name cannot be carried as text through the index; the walk goes on without it.
    if (!json::is_valid_utf8(name)) continue;
    if (is_other_file_system(dir.get(), entry->d_name, folder_stat.st_dev)) continue;
    entries.push_back(dir_entry_path(folder, name, separator));
  }
  return entries;
}

}  // namespace quelto::files
