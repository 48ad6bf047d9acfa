/*
 * Checks the path text helpers, the file calls that work past the kernel's path length limit, the
 * drive lists, the listing of a folder's top level and the choice of the data folder. The text and
 * drive tests work on literals and a fake drive source, while the others use temporary folders,
 * the real root folder or the process environment. State is set up per test: a fixture makes a
 * small folder for the listing tests, and a scoped helper puts environment variables back so that
 * one test's values don't reach the next.
 */
#include "src/files/file_utils.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/testing/temp_dir.h"
#include "src/platform/drives_fake.h"
#include "src/tests/files/deep_tree.h"

namespace quelto::files {
namespace {

using platform::Drive;
using platform::DriveKind;
using platform::FakeDrives;

// Backslashes become slashes and nothing else changes: the doubled slash in "/home/user//a" and a
// trailing separator both stay.
TEST(PathText, Normalize) {
  EXPECT_EQ(normalize_path(R"(C:\Users\user\)"), "C:/Users/user/");
  EXPECT_EQ(normalize_path(R"(C:/Users/user\notes.txt)"), "C:/Users/user/notes.txt");
  EXPECT_EQ(normalize_path("/home/user//a"), "/home/user//a");
  EXPECT_EQ(normalize_path(""), "");
}

TEST(PathText, LastComponent) {
  struct Case {
    const char* path;
    const char* last;
  };
  // Windows-form texts name their separator.
  for (const Case& c : {Case{R"(C:\Users\user\notes.txt)", "notes.txt"}, Case{"C:/Users/user/notes.txt", "notes.txt"},
                        Case{R"(C:/Users/user\notes.txt)", "notes.txt"}, Case{"C:/", ""},
                        Case{"notes.txt", "notes.txt"}, Case{"a/b/", ""}, Case{"/home/user", "user"}, Case{"", ""}}) {
    // With a backslash passed as separator, both kinds split, so "C:/Users/user\notes.txt" gives
    // "notes.txt". A text that ends in a separator has an empty last component.
    EXPECT_EQ(last_path_component(c.path, '\\'), c.last) << c.path;
  }
  // On this platform "\" is a character of a name.
  for (const Case& c : {Case{R"(/tmp/back\slash.txt)", R"(back\slash.txt)"}, Case{"/home/user", "user"},
                        Case{R"(a\b\)", R"(a\b\)"}, Case{"a/b/", ""}, Case{"", ""}}) {
    EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
  }
}

// Deeper than the kernel's limit on one path text, a path still opens and
// its metadata is read, piece by piece.
TEST(LongPaths, OpenAndStatAtAnyDepth) {
  testing::TempDir dir;
  const std::string top = (dir / "level_0_folder").string();
  const std::string deep = dir.path().string() + "/" + testing::deep_relative_path(400);
  // Made before the folders, so a tree left half built by a failed assertion is removed too.
  // Declared after `dir`, it is destroyed first, while the temporary folder still exists.
  const testing::DeepTreeRemover remover(top);
  ASSERT_TRUE(testing::make_deep_folders(deep));
  ASSERT_TRUE(testing::write_deep_file(deep + "/leaf.txt", "1234"));
  ASSERT_GT(deep.size(), 6000u);  // two pieces and a rest
  // Shows that the plain call refuses this path, so the successes below can't come from handing
  // the whole text to the kernel.
  ASSERT_EQ(::open(deep.c_str(), O_RDONLY), -1);
  ASSERT_EQ(errno, ENAMETOOLONG);

  struct stat st {};
  // The result is zero or the error number itself, unlike ::stat, which returns -1 and sets errno.
  EXPECT_EQ(stat_path(deep + "/leaf.txt", st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(stat_path(deep, st, 0), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(stat_path(deep + "/", st, 0), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(stat_path(deep + "/absent", st, 0), ENOENT);
  // A regular file stands in the middle of this path, which gives ENOTDIR, where a missing last
  // name gives ENOENT.
  EXPECT_EQ(stat_path(deep + "/leaf.txt/under", st, 0), ENOTDIR);
  struct statx sx {};
  EXPECT_EQ(statx_path(deep + "/leaf.txt", 0, STATX_SIZE, sx), 0);
  EXPECT_EQ(sx.stx_size, 4u);
  const OpenFd leaf = open_path(deep + "/leaf.txt", O_RDONLY);
  ASSERT_TRUE(leaf);
  // Zeroed and longer than the four bytes read, so the text is still terminated when a string is
  // built from it.
  char read_back[8] = {};
  EXPECT_EQ(::read(leaf.get(), read_back, sizeof read_back), 4);
  EXPECT_EQ(std::string(read_back), "1234");
  const OpenDir listing = open_dir(deep);
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) names.emplace_back(entry->d_name);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "leaf.txt"}));
  // A failed open gives an empty handle and leaves the reason in errno, so errno is checked before
  // any other call can change it.
  EXPECT_FALSE(open_dir(deep + "/leaf.txt"));
  EXPECT_EQ(errno, ENOTDIR);
  // Short paths take the kernel's ordinary way.
  EXPECT_EQ(stat_path(dir.path().string(), st, 0), 0);
  EXPECT_TRUE(open_path(dir.path().string(), O_RDONLY | O_DIRECTORY));
  // A name longer than a piece cannot be cut anywhere.
  EXPECT_EQ(stat_path("/" + std::string(5000, 'n'), st, 0), ENAMETOOLONG);
}

TEST(PathText, Extension) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // The extension is what follows the last dot, with its case kept. A leading dot counts as well,
  // so ".env" gives "env", while "report." gives an empty text.
  for (const Case& c : {Case{"notes", ""}, Case{".", ""}, Case{"a.b.c", "c"}, Case{".env", "env"},
                        Case{"archive.tar.gz", "gz"}, Case{"report.", ""}, Case{"MyFile.TXT", "TXT"}, Case{"", ""}}) {
    EXPECT_EQ(file_extension(c.name), c.ext) << c.name;
  }
}

TEST(PathText, EntryPathJoinsWithTheGivenSeparator) {
  // The separator is added only where the folder text doesn't already end in one. Here the final
  // slash counts as one although a backslash was passed.
  EXPECT_EQ(dir_entry_path("C:/", "Windows", '\\'), "C:/Windows");
  EXPECT_EQ(dir_entry_path("C:/Users", "user", '\\'), R"(C:/Users\user)");
  EXPECT_EQ(dir_entry_path(R"(C:/Users\user\)", "a.txt", '\\'), R"(C:/Users\user\a.txt)");
  EXPECT_EQ(dir_entry_path("/", "home"), "/home");
  EXPECT_EQ(dir_entry_path("/home", "user"), "/home/user");
  // On Linux a backslash is part of a name, not a separator.
  EXPECT_EQ(dir_entry_path(R"(/tmp/odd\)", "x"), R"(/tmp/odd\/x)");
}

TEST(PathText, VolumePath) {
  EXPECT_EQ(volume_path("E"), R"(\\?\E:)");
  EXPECT_EQ(volume_path("C"), R"(\\?\C:)");
}

TEST(DriveRoots, OnlyFixedAndRemovableInAscendingOrder) {
  FakeDrives drives({{"E:/", DriveKind::Removable},
                     {"D:/", DriveKind::Optical},
                     {"C:/", DriveKind::Fixed},
                     {"F:/", DriveKind::Network},
                     {"G:/", DriveKind::RamDisk},
                     {"H:/", DriveKind::Unknown},
                     {"I:/", DriveKind::Virtual}});
  // The drives are given out of order, E before C, so this checks the sorting as well as the
  // filter.
  EXPECT_EQ(list_drive_roots(drives), (std::vector<std::string>{"C:/", "E:/"}));
  EXPECT_EQ(drive_letters(drives), (std::vector<std::string>{"C", "E"}));
}

TEST(DriveRoots, NoDrivesGiveEmptyLists) {
  // One drive that the filter drops; the last check covers a source with no drives at all.
  FakeDrives drives({{"D:/", DriveKind::Optical}});
  EXPECT_TRUE(list_drive_roots(drives).empty());
  EXPECT_TRUE(drive_letters(FakeDrives({})).empty());
}

TEST(DriveRoots, LinuxMountPointsKeepTheirText) {
  FakeDrives drives(
      {{"/media/user/USB/", DriveKind::Removable}, {"/", DriveKind::Fixed}, {"/home/", DriveKind::Fixed}});
  EXPECT_EQ(list_drive_roots(drives), (std::vector<std::string>{"/", "/home/", "/media/user/USB/"}));
}

class TopLevelEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "folder");
    testing::write_file(dir_ / "file.txt", "x");
    testing::write_file(dir_ / ".hidden", "");
  }
  // Takes a copy to sort, since the order in which a folder lists its entries is unspecified.
  std::vector<std::string> sorted(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  testing::TempDir dir_;
};

TEST_F(TopLevelEntries, ListsFilesAndFoldersJoinedToTheFolderText) {
  std::string folder = dir_.path().string();
  auto entries = list_top_level_entries(folder);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(sorted(*entries),
            (std::vector<std::string>{folder + "/.hidden", folder + "/file.txt", folder + "/folder"}));

  // The folder text already ends in a slash, so the backslash is never inserted and the paths
  // equal those above.
  auto with_slash = list_top_level_entries(folder + "/", '\\');
  ASSERT_TRUE(with_slash.has_value());
  EXPECT_EQ(sorted(*with_slash),
            (std::vector<std::string>{folder + "/.hidden", folder + "/file.txt", folder + "/folder"}));
}

TEST_F(TopLevelEntries, NameThatIsNotUtf8IsPassedOver) {
  // The byte 0xff never occurs in UTF-8. The listing still succeeds, with the three entries from
  // SetUp.
  testing::write_file(dir_ / "bad\xff.txt", "");
  auto entries = list_top_level_entries(dir_.path().string());
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 3u);
}

TEST_F(TopLevelEntries, FolderThatCannotBeOpenedFails) {
  auto missing = list_top_level_entries((dir_ / "missing").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), common::IoErrorKind::NotFound);
  auto file = list_top_level_entries((dir_ / "file.txt").string());
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind(), common::IoErrorKind::NotADirectory);
}

TEST(TopLevelEntriesOfRoot, LeaveOutOtherFileSystems) {
  struct stat root {};
  struct stat proc {};
  // Differing device numbers show that /proc is a file system of its own; without that there is
  // nothing to leave out.
  if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev) {
    GTEST_SKIP() << "/proc is not mounted here";
  }
  auto entries = list_top_level_entries("/");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(std::count(entries->begin(), entries->end(), "/proc"), 0);
  // An empty list would pass the count above too.
  EXPECT_FALSE(entries->empty());
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied before the change, because setenv
  // may invalidate the pointer from getenv. The name is kept as a pointer and must outlive this
  // object, as a literal does.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Newest first, because a name may be set twice: QUELTO_DATA_DIR saves its original value,
    // then "/tmp/q". Going backwards restores "/tmp/q" and then the original; going forwards would
    // leave "/tmp/q" behind.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(AppDataDir, OverrideThenXdgThenHome) {
  ScopedEnv env;
  env.set("QUELTO_DATA_DIR", "/tmp/q");
  env.set("XDG_DATA_HOME", "/x");
  env.set("HOME", "/h");
  EXPECT_EQ(app_data_dir(), "/tmp/q");
  env.set("QUELTO_DATA_DIR", nullptr);
  EXPECT_EQ(app_data_dir(), "/x/quelto");
  // A relative XDG_DATA_HOME is passed over in favour of HOME. It stays set below, so removing
  // HOME leaves no usable source and the call throws.
  env.set("XDG_DATA_HOME", "relative");
  EXPECT_EQ(app_data_dir(), "/h/.local/share/quelto");
  env.set("HOME", nullptr);
  EXPECT_THROW(app_data_dir(), std::runtime_error);
}

}  // namespace
}  // namespace quelto::files
