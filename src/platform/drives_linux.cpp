#include "src/platform/drives_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/json/reader.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blanks, tabs, line feeds and backslashes in mountinfo
// texts as \040, \011, \012 and \134.
std::string unescape_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
        is_octal(text[i + 3])) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool parse_unsigned(std::string_view text, unsigned& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::optional<MountEntry> parse_mountinfo_line(std::string_view line) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::vector<std::string_view> fields = split_fields(line);
  auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
  if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) {
    return std::nullopt;
  }
  MountEntry entry;
  std::string_view device = fields[2];
  size_t colon = device.find(':');
  if (colon == std::string_view::npos || !parse_unsigned(device.substr(0, colon), entry.major) ||
      !parse_unsigned(device.substr(colon + 1), entry.minor)) {
    return std::nullopt;
  }
  entry.root = unescape_octal(fields[3]);
  entry.mount_point = unescape_octal(fields[4]);
  entry.fs_type = unescape_octal(dash[1]);
  entry.source = unescape_octal(dash[2]);
  return entry;
}

struct Device {
  unsigned major;
  unsigned minor;
  bool operator==(const Device&) const = default;
};

// Some file systems (btrfs) report an anonymous device number in the mount
// table; the source's device node then names the real disk.
std::optional<Device> block_device_of(const MountEntry& entry, const std::string& sys_root) {
  Device device{entry.major, entry.minor};
  if (device.major == 0) {
    struct stat st {};
    if (entry.source.empty() || entry.source.front() != '/' || ::stat(entry.source.c_str(), &st) != 0 ||
        !S_ISBLK(st.st_mode)) {
      return std::nullopt;
    }
    device = {::major(st.st_rdev), ::minor(st.st_rdev)};
  }
  std::error_code ec;
  fs::path sys_entry =
      fs::path(sys_root) / "dev" / "block" / (std::to_string(device.major) + ":" + std::to_string(device.minor));
  if (!fs::exists(sys_entry, ec)) return std::nullopt;
  return device;
}

// True when `inner` is `outer` or a folder below it.
bool is_within(std::string_view inner, std::string_view outer) {
  if (!inner.starts_with(outer)) return false;
  return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

struct Candidate {
  MountEntry entry;
  Device device;
};

// A mount hidden by a later one at the same place is gone; a tree of a
// device already reachable through another mount of that device is a bind
// mount and would be indexed twice.
std::vector<Candidate> drop_hidden_and_bound(std::vector<Candidate> mounts) {
  std::vector<Candidate> visible;
  for (size_t i = 0; i < mounts.size(); ++i) {
    bool hidden = std::any_of(mounts.begin() + static_cast<long>(i) + 1, mounts.end(), [&](const Candidate& later) {
      return later.entry.mount_point == mounts[i].entry.mount_point;
    });
    if (!hidden) visible.push_back(mounts[i]);
  }
  std::vector<Candidate> kept;
  for (size_t i = 0; i < visible.size(); ++i) {
    const Candidate& c = visible[i];
    bool bound = false;
    for (size_t j = 0; j < visible.size() && !bound; ++j) {
      const Candidate& other = visible[j];
      if (j == i || other.device != c.device || !is_within(c.entry.root, other.entry.root)) continue;
      // The same tree twice: the first mount stays.
      bound = other.entry.root != c.entry.root || j < i;
    }
    if (!bound) kept.push_back(c);
  }
  return kept;
}

std::string root_text(const std::string& mount_point) {
  return mount_point.ends_with('/') ? mount_point : mount_point + "/";
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto entry = parse_mountinfo_line(text.substr(start, end - start))) entries.push_back(std::move(*entry));
    start = end + 1;
  }
  return entries;
}

DriveKind classify_block_device(const std::string& sys_root, unsigned major, unsigned minor, std::string_view fs_type) {
  std::error_code ec;
  fs::path device =
      fs::canonical(fs::path(sys_root) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
  if (ec) return DriveKind::Unknown;
  std::string name = device.filename().string();
  if (fs_type == "iso9660" || fs_type == "udf" || name.starts_with("sr")) return DriveKind::Optical;
  if (name.starts_with("loop")) return DriveKind::Virtual;
  if (name.starts_with("ram") || name.starts_with("zram")) return DriveKind::RamDisk;
  // A partition inherits the removable flag of the disk that holds it.
  fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
  std::optional<std::string> removable = read_small_file(disk / "removable");
  if (removable && removable->starts_with('1')) return DriveKind::Removable;
  // Device-mapper and other stacked devices are as fixed as the disks below.
  return DriveKind::Fixed;
}

LinuxDrives::LinuxDrives(std::string mountinfo_path, std::string sys_root)
    : mountinfo_path_(std::move(mountinfo_path)), sys_root_(std::move(sys_root)) {}

std::vector<Drive> LinuxDrives::list() const {
  std::optional<std::string> table = read_small_file(mountinfo_path_);
  if (!table) return {};
  std::vector<Candidate> mounts;
  for (MountEntry& entry : parse_mountinfo(*table)) {
    std::optional<Device> device = block_device_of(entry, sys_root_);
    std::error_code ec;
    // Single files bind-mounted into place (containers do this) are no drives.
    if (!device || !fs::is_directory(entry.mount_point, ec) || !json::is_valid_utf8(entry.mount_point)) continue;
    mounts.push_back({std::move(entry), *device});
  }
  std::vector<Drive> drives;
  for (const Candidate& c : drop_hidden_and_bound(std::move(mounts))) {
    drives.push_back({root_text(c.entry.mount_point),
                      classify_block_device(sys_root_, c.device.major, c.device.minor, c.entry.fs_type)});
  }
  return drives;
}

const Drives& system_drives() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const LinuxDrives* drives = new LinuxDrives;
  return *drives;
}

}  // namespace quelto::platform
