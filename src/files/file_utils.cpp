#include "src/files/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// File systems nest in one tree on Linux: a folder where another file system
// is mounted belongs to that one, which is a drive root of its own or not a
// drive at all (/proc, /sys, /dev, /run). An entry that cannot be examined is
// kept; the walk reports it.
bool is_other_file_system(DIR* dir, const char* name, dev_t folder_device) {
  struct stat st {};
  if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return st.st_dev != folder_device;
}

}  // namespace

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

std::string last_path_component(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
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
