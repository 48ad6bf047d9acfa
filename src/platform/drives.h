// The machine's drives and volumes as the file indexer sees them: each
// mounted volume's root folder text and what kind of drive holds it. The file
// indexer keeps only fixed and removable drives; the other kinds exist so that
// an implementation can report what it found without deciding that itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelto::platform {

enum class DriveKind : uint8_t {
  Unknown,    // the kind could not be determined
  Removable,  // removable media: USB sticks, memory cards
  Fixed,      // internal disks and disks attached as fixed
  Network,    // a share of another machine
  Optical,    // CD, DVD, Blu-ray, mounted disc images
  RamDisk,    // a disk held in memory
  Virtual,    // a disk backed by a file of another volume (loop devices)
};

struct Drive {
  // The folder text of the volume's root, ending in "/": "C:/" on Windows,
  // a mount point such as "/" or "/media/user/USB/" on Linux.
  std::string root;
  DriveKind kind = DriveKind::Unknown;

  bool operator==(const Drive&) const = default;
};

class Drives {
 public:
  virtual ~Drives() = default;
  // Every volume currently present, in no particular order. Never fails: a
  // machine whose volumes cannot be listed has none.
  virtual std::vector<Drive> list() const = 0;
};

// The running machine's drives.
const Drives& system_drives();

}  // namespace quelto::platform
