#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/temp_dir.h"
#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, MissingFoldersAreCreatedForTheUserAloneAndExistingOnesKeepTheirMode) {
  testing::TempDir dir;
  fs::create_directory(dir / "shared");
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

TEST(ReplaceFile, TheNewFileIsTheUsersAloneUnlessAnotherModeIsAsked) {
  testing::TempDir dir;
  ASSERT_TRUE(replace_file(dir / "hive.json", "{}"));
  EXPECT_EQ(mode_of(dir / "hive.json"), 0600u);
  fs::permissions(dir / "hive.json", fs::perms(0644));
  ASSERT_TRUE(replace_file(dir / "hive.json", "{\"a\":1}"));
  EXPECT_EQ(mode_of(dir / "hive.json"), 0600u) << "a replaced file does not inherit the old mode";
  ASSERT_TRUE(replace_file(dir / "entry.desktop", "[Desktop Entry]\n", 0644));
  EXPECT_EQ(mode_of(dir / "entry.desktop"), 0644u);
  EXPECT_EQ(testing::read_file(dir / "hive.json"), "{\"a\":1}");
}

TEST(ReplaceFile, NeverWritesThroughALinkPlantedBesideTheFile) {
  testing::TempDir dir;
  testing::write_file(dir / "victim", "precious");
  for (const char* planted : {"hive.json.tmp", "hive.json.new", "hive.json~"})
    fs::create_symlink(dir / "victim", dir / planted);
  ASSERT_TRUE(replace_file(dir / "hive.json", "content"));
  EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
  EXPECT_EQ(testing::read_file(dir / "hive.json"), "content");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 5u) << "no temporary file is left behind";
}

TEST(FileLock, TheLockFileIsTheUsersAlone) {
  testing::TempDir dir;
  {
    auto lock = FileLock::acquire(dir / "hive.lock");
    ASSERT_TRUE(lock);
  }
  EXPECT_EQ(mode_of(dir / "hive.lock"), 0600u);
}

}  // namespace
}  // namespace quelto::platform
