// Drives on Linux: the mounted file systems that live on real block devices,
// read from the kernel's mount table, with fixed and removable told apart by
// sysfs. Virtual file systems (/proc, /sys, tmpfs, overlays, cgroups) have no
// block device and never show up; a tree mounted twice (bind mounts) shows up
// once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/platform/drives.h"

namespace quelto::platform {

// One line of a mountinfo table, with the octal escapes of its texts undone.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;         // the folder of the file system that is mounted
  std::string mount_point;  // where it is mounted
  std::string fs_type;
  std::string source;  // the device path for block file systems

  bool operator==(const MountEntry&) const = default;
};

// Reads a mountinfo table; malformed lines are passed over.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The kind of the block device `major:minor` as sysfs under `sys_root`
// describes it; `fs_type` tells a mounted disc image from other loop mounts.
DriveKind classify_block_device(const std::string& sys_root, unsigned major, unsigned minor, std::string_view fs_type);

class LinuxDrives final : public Drives {
 public:
  // The mount table and sysfs to read; other values than the defaults are
  // for tests.
  explicit LinuxDrives(std::string mountinfo_path = "/proc/self/mountinfo", std::string sys_root = "/sys");

  std::vector<Drive> list() const override;

 private:
  std::string mountinfo_path_;
  std::string sys_root_;
};

}  // namespace quelto::platform
