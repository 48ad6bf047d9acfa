/*
 * Checks that folders, files and locks holding a user's data are closed to other users, by reading
 * back their modes on a real file system. The folder functions return an error, so false means
 * success there, while replace_file returns true on success. The tree test also creates files
 * later as another program would, to show that the folder itself passes on the restriction.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/testing/temp_dir.h"
#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type,
// and a missing path gives 0, which matches none of the expected modes.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, MissingFoldersAreCreatedForTheUserAloneAndExistingOnesKeepTheirMode) {
  testing::TempDir dir;
  fs::create_directory(dir / "shared");
  // Set explicitly because the umask decides what create_directory gives.
  fs::permissions(dir / "shared", fs::perms(0755));
  ASSERT_FALSE(create_private_folders(dir / "shared" / "a" / "b"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir / "shared" / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared" / "a" / "b"), 0700u);
  EXPECT_FALSE(create_private_folders(dir / "shared" / "a" / "b")) << "an existing folder is success";

  testing::write_file(dir / "file", "");
  EXPECT_TRUE(create_private_folders(dir / "file")) << "a file in the way is an error";
  EXPECT_TRUE(create_private_folders(dir / "file" / "below"));
}

// Creates as another program would: folders 0755 and files 0644 under the
// usual umask.
struct OpenModes {
  // The umask belongs to the whole process, so it is put back at the end. 022 takes nothing from
  // 0755 or 0644, so a stricter result must come from the folder.
  OpenModes() : saved(::umask(022)) {}
  ~OpenModes() { ::umask(saved); }
  static void folder(const fs::path& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
  static void file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  mode_t saved;
};

TEST(PrivateFiles, ATreeKeptPrivateIsTheUsersAloneNowAndForWhatIsCreatedInItLater) {
  testing::TempDir dir;
  OpenModes others;
  const fs::path tree = dir / "webview";
  OpenModes::folder(tree);
  OpenModes::folder(tree / "data");
  OpenModes::folder(tree / "data" / "storage");
  OpenModes::file(tree / "data" / "storage" / "local.db");
  OpenModes::file(dir / "outside");
  fs::create_symlink(dir / "outside", tree / "data" / "link");

  ASSERT_FALSE(keep_tree_private(tree));
  // The umask can be read only by setting it, so the next line puts the value back.
  const mode_t before_umask = ::umask(022);
  ::umask(before_umask);
  EXPECT_EQ(before_umask, 022u) << "the process's umask is left alone";
  EXPECT_EQ(mode_of(dir / "outside"), 0644u) << "a link is not followed";
  for (const fs::path& folder : {tree, tree / "data", tree / "data" / "storage"}) EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(tree / "data" / "storage" / "local.db"), 0600u);

  // Size 0 asks whether the attribute exists without fetching it. The rest depends on default
  // access lists, which replace the umask for new entries.
  if (::getxattr(tree.c_str(), "system.posix_acl_default", nullptr, 0) < 0)
    GTEST_SKIP() << "the file system keeps no access lists: " << std::strerror(errno);
  // Created later, the usual way, in a folder there before and in a new one.
  OpenModes::file(tree / "data" / "storage" / "later.db");
  // The new folder must inherit the default list as well as obey it, or what is created in deeper
  // would be open again.
  OpenModes::folder(tree / "cache");
  OpenModes::folder(tree / "cache" / "deeper");
  OpenModes::file(tree / "cache" / "deeper" / "entry");
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    // A link has a mode of its own that says nothing about access.
    if (entry.is_symlink()) continue;
    EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
  }
  EXPECT_TRUE(fs::exists(tree / "cache" / "deeper" / "entry"));

  // A missing tree is created, not reported as an error.
  EXPECT_FALSE(keep_tree_private(dir / "made" / "when" / "missing"));
  EXPECT_EQ(mode_of(dir / "made" / "when" / "missing"), 0700u);
}

TEST(ReplaceFile, TheNewFileIsTheUsersAloneUnlessAnotherModeIsAsked) {
  testing::TempDir dir;
  ASSERT_TRUE(replace_file(dir / "hive.json", "{}"));
  EXPECT_EQ(mode_of(dir / "hive.json"), 0600u);
  fs::permissions(dir / "hive.json", fs::perms(0644));
  ASSERT_TRUE(replace_file(dir / "hive.json", "{\"a\":1}"));
  EXPECT_EQ(mode_of(dir / "hive.json"), 0600u) << "a replaced file does not inherit the old mode";
  // The third argument is the mode of the new file; left out, it is 0600.
  ASSERT_TRUE(replace_file(dir / "entry.desktop", "[Desktop Entry]\n", 0644));
  EXPECT_EQ(mode_of(dir / "entry.desktop"), 0644u);
  EXPECT_EQ(testing::read_file(dir / "hive.json"), "{\"a\":1}");
}

TEST(ReplaceFile, NeverWritesThroughALinkPlantedBesideTheFile) {
  testing::TempDir dir;
  testing::write_file(dir / "victim", "precious");
  // Names a predictable temporary file might have; writing to one would follow the link and
  // overwrite victim.
  for (const char* planted : {"hive.json.tmp", "hive.json.new", "hive.json~"})
    fs::create_symlink(dir / "victim", dir / planted);
  ASSERT_TRUE(replace_file(dir / "hive.json", "content"));
  EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
  EXPECT_EQ(testing::read_file(dir / "hive.json"), "content");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  // Five are the victim, three links and hive.json.
  EXPECT_EQ(entries, 5u) << "no temporary file is left behind";
}

TEST(FileLock, TheLockFileIsTheUsersAlone) {
  testing::TempDir dir;
  {
    // The inner scope releases the lock before the check; the file itself stays behind.
    auto lock = FileLock::acquire(dir / "hive.lock");
    ASSERT_TRUE(lock);
  }
  EXPECT_EQ(mode_of(dir / "hive.lock"), 0600u);
}

}  // namespace
}  // namespace quelto::platform
