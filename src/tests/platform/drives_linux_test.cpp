/*
 * Checks how the Linux drive list is made from a mount table and sysfs. The parser turns the table
 * into entries; LinuxDrives then leaves out mounts without a real block device and repeated views
 * of one volume, and reads the kind of each drive from the device's sysfs folder. The fixture
 * writes both inputs into a temporary folder, so nothing has to be mounted. The last test reads
 * the machine's own drives instead.
 */
#include "src/platform/drives_linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/testing/temp_dir.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

TEST(Mountinfo, ParsesFieldsAndUndoesEscapes) {
  // The number of optional fields before the lone "-" varies, here from none to two, so the type
  // and source have to be found from the dash and not by position. \040 is the octal escape for a
  // space. Three lines are skipped: one is garbage, one has a device number that is not numeric,
  // and one lacks the dash. The last line counts although it has no newline.
  std::string table =
      "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "40 27 8:17 /sub /media/my\\040disk rw master:2 propagate_from:1 - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "41 27 x:y / /bad rw - ext4 /dev/sdc rw\n"
      "42 27 8:1 / /no-dash rw ext4 /dev/sda1 rw\n"
      "21 27 0:20 / /proc rw,relatime - proc proc rw";
  std::vector<MountEntry> entries = parse_mountinfo(table);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (MountEntry{254, 0, "/", "/", "ext4", "/dev/vda"}));
  EXPECT_EQ(entries[1], (MountEntry{8, 17, "/sub", "/media/my disk", "vfat", "/dev/sdb1"}));
  EXPECT_EQ(entries[2], (MountEntry{0, 20, "/", "/proc", "proc", "proc"}));
}

// A sysfs tree and mount points in a temporary folder: disks sda (fixed,
// two partitions), sdb (removable), loop0, sr0 and a device-mapper volume.
class LinuxDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = dir_.path() / "sys";
    add_device("8:1", "devices/pci0/block/sda/sda1", "0", true);
    add_device("8:2", "devices/pci0/block/sda/sda2", "0", true);
    add_device("8:17", "devices/usb1/block/sdb/sdb1", "1", true);
    add_device("7:0", "devices/virtual/block/loop0", "0", false);
    add_device("11:0", "devices/pci0/block/sr0", "1", false);
    add_device("253:0", "devices/virtual/block/dm-0", "0", false);
    for (const char* m : {"root", "home", "usb", "snap", "cdrom", "crypt", "proc", "sys", "tmp", "bind", "shadow"}) {
      fs::create_directories(dir_ / "mnt" / m);
    }
    // A plain file, since a bind mount can also cover a single file.
    testing::write_file(dir_ / "mnt" / "hosts", "");
  }

  // Lays out one device as sysfs does: its folder below devices, and a link named by its number in
  // dev/block through which it is found.
  void add_device(const std::string& number, const std::string& path, const char* removable, bool partition) {
    fs::path device = sys_ / path;
    fs::create_directories(device);
    // The removable flag belongs to the whole disk, so for sda1 it is written to sda/removable.
    // The partition file marks the folder as part of a disk, which tells a reader to look in the
    // parent.
    fs::path disk = partition ? device.parent_path() : device;
    testing::write_file(disk / "removable", std::string(removable) + "\n");
    if (partition) testing::write_file(device / "partition", "1\n");
    fs::create_directories(sys_ / "dev" / "block");
    // The target is relative to the link's own folder: from sys/dev/block, "../.." leads back to
    // sys, and the device path follows from there.
    fs::create_directory_symlink(fs::path("../..") / path, sys_ / "dev" / "block" / number);
  }

  std::string mnt(const char* name) { return (dir_ / "mnt" / name).string(); }

  std::vector<Drive> list(const std::string& table) {
    testing::write_file(dir_ / "mountinfo", table);
    std::vector<Drive> drives = LinuxDrives((dir_ / "mountinfo").string(), sys_.string()).list();
    // Sorted by root so that expected lists do not depend on the order of the table; they have to
    // be written in that order too.
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.root < b.root; });
    return drives;
  }

  // The mount point is inserted without escaping, so it must not contain a space, which would
  // shift the fields after it.
  std::string line(const char* device, const char* root, const std::string& mount_point, const char* type,
                   const char* source) {
    return std::string("1 1 ") + device + " " + root + " " + mount_point + " rw - " + type + " " + source + " rw\n";
  }

  testing::TempDir dir_;
  fs::path sys_;
};

TEST_F(LinuxDrivesTest, RealBlockDevicesOnlyWithTheirKinds) {
  // The four mounts with major number 0 have no device in the sysfs tree and drop out. The others
  // show the kinds: sr0 is Optical although its removable flag is 1, loop0 is Virtual, and the
  // device-mapper volume is Fixed although it also lies under devices/virtual.
  std::string table =
      line("8:1", "/", mnt("root"), "ext4", "/dev/sda1") + line("8:2", "/", mnt("home"), "ext4", "/dev/sda2") +
      line("8:17", "/", mnt("usb"), "vfat", "/dev/sdb1") + line("7:0", "/", mnt("snap"), "squashfs", "/dev/loop0") +
      line("11:0", "/", mnt("cdrom"), "iso9660", "/dev/sr0") +
      line("253:0", "/", mnt("crypt"), "ext4", "/dev/mapper/crypt") + line("0:20", "/", mnt("proc"), "proc", "proc") +
      line("0:21", "/", mnt("sys"), "sysfs", "sysfs") + line("0:22", "/", mnt("tmp"), "tmpfs", "tmpfs") +
      line("0:23", "/", mnt("shadow"), "overlay", "overlay");
  EXPECT_EQ(list(table), (std::vector<Drive>{{mnt("cdrom") + "/", DriveKind::Optical},
                                             {mnt("crypt") + "/", DriveKind::Fixed},
                                             {mnt("home") + "/", DriveKind::Fixed},
                                             {mnt("root") + "/", DriveKind::Fixed},
                                             {mnt("snap") + "/", DriveKind::Virtual},
                                             {mnt("usb") + "/", DriveKind::Removable}}));
}

TEST_F(LinuxDrivesTest, TreeMountedTwiceOrBoundIntoPlaceAppearsOnce) {
  std::string table = line("8:1", "/", mnt("root"), "ext4", "/dev/sda1") +
                      // a folder of the root volume bound elsewhere, and a bound file
                      line("8:1", "/var/data", mnt("bind"), "ext4", "/dev/sda1") +
                      line("8:1", "/etc/hosts", mnt("hosts"), "ext4", "/dev/sda1") +
                      // the same volume mounted a second time
                      line("8:2", "/", mnt("home"), "ext4", "/dev/sda2") +
                      line("8:2", "/", mnt("usb"), "ext4", "/dev/sda2");
  // The bound folder and file are already reachable through the mount of 8:1 at root. Of the two
  // full mounts of 8:2, home, which comes first in the table, stays.
  EXPECT_EQ(list(table),
            (std::vector<Drive>{{mnt("home") + "/", DriveKind::Fixed}, {mnt("root") + "/", DriveKind::Fixed}}));
}

TEST_F(LinuxDrivesTest, BoundFolderOfAVolumeNotMountedElsewhereIsKept) {
  // Containers see the host's disk only through such folders.
  EXPECT_EQ(list(line("8:1", "/srv/share", mnt("bind"), "ext4", "/dev/sda1")),
            (std::vector<Drive>{{mnt("bind") + "/", DriveKind::Fixed}}));
}

TEST_F(LinuxDrivesTest, LaterMountHidesEarlierOneAtTheSamePlace) {
  std::string table =
      line("8:2", "/", mnt("home"), "ext4", "/dev/sda2") + line("8:17", "/", mnt("home"), "vfat", "/dev/sdb1");
  // The kind tells which line won: sdb1 is removable and sda2 is not.
  EXPECT_EQ(list(table), (std::vector<Drive>{{mnt("home") + "/", DriveKind::Removable}}));
}

TEST_F(LinuxDrivesTest, MissingMountTableGivesNoDrives) {
  // A table that cannot be opened counts as an empty one, not as an error.
  EXPECT_TRUE(LinuxDrives((dir_ / "none").string(), sys_.string()).list().empty());
}

TEST(SystemDrives, NeverVirtualFileSystems) {
  // The drives differ from machine to machine, so the checks hold for any list, an empty one
  // included.
  for (const Drive& drive : system_drives().list()) {
    EXPECT_TRUE(drive.root.ends_with('/')) << drive.root;
    for (const char* virtual_root : {"/proc/", "/sys/", "/dev/"}) {
      EXPECT_FALSE(drive.root.starts_with(virtual_root)) << drive.root;
    }
  }
}

}  // namespace
}  // namespace quelto::platform
