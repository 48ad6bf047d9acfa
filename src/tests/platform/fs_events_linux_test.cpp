#include "src/platform/fs_events_linux.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "common/testing/temp_dir.h"
#include "src/tests/support/collected_log.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

size_t lines_starting(const testing::CollectedLog& log, std::string_view start) {
  size_t n = 0;
  for (const auto& line : log.lines()) n += line.starts_with(start);
  return n;
}

TEST(InotifyWatchersTest, RunningOutOfWatchesIsLoggedOnceAndTheWatchedFoldersKeepReporting) {
  testing::CollectedLog log;
  testing::TempDir dir;
  for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir / folder);
  // Room for the root and one folder below it.
  std::atomic<int> left = 2;
  InotifyWatchers watchers([&](int fd, const char* path, uint32_t mask) {
    if (left.fetch_sub(1) <= 0) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  });
  const std::string root = dir.path().string();
  auto source = watchers.watch(root);
  ASSERT_TRUE(source.has_value()) << source.error().display();
  EXPECT_EQ(lines_starting(log, "the kernel's limit of watched folders is reached; "), 1u);

  testing::write_file(dir / "x.txt", "");
  auto event = (*source)->next({});
  ASSERT_TRUE(event.has_value()) << event.error().display();
  ASSERT_TRUE(event->has_value());
  EXPECT_EQ((*event)->path, root + "/x.txt");
  EXPECT_EQ((*event)->change, FsChange::Other);
}

TEST(InotifyWatchersTest, ARootThatCannotBeWatchedFails) {
  testing::TempDir dir;
  auto source = InotifyWatchers().watch((dir / "missing").string());
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error().kind(), common::IoErrorKind::NotFound);
}

// A folder holding more folders than the process may open descriptors is
// watched whole: folders wait for their listing by path.
TEST(InotifyWatchersTest, AWideTreeIsWatchedWithFewDescriptors) {
  testing::TempDir dir;
  constexpr int kFolders = 300;
  for (int i = 0; i < kFolders; ++i) fs::create_directories(dir / "wide" / std::to_string(i) / "inner");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit lowered = before;
  lowered.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto source = InotifyWatchers().watch(dir.path().string());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(source.has_value()) << source.error().display();

  const std::string last = (dir / "wide" / std::to_string(kFolders - 1) / "inner" / "x.txt").string();
  testing::write_file(last, "");
  auto event = (*source)->next({});
  ASSERT_TRUE(event && *event);
  EXPECT_EQ((*event)->path, last);
}

// The kernel gives a folder's own watch for a folder found below it when the
// folder is mounted below itself; the folder stays known by its own path,
// and the one below it is left unwatched.
TEST(InotifyWatchersTest, AFolderFoundBelowItselfKeepsItsPath) {
  testing::TempDir dir;
  fs::create_directories(dir / "a" / "itself");
  const std::string root = dir.path().string();
  std::atomic<int> root_watch = -1;
  InotifyWatchers watchers([&](int fd, const char* path, uint32_t mask) {
    if (std::string_view(path).ends_with("/itself")) return root_watch.load();
    const int wd = ::inotify_add_watch(fd, path, mask);
    if (path == root) root_watch = wd;
    return wd;
  });
  auto source = watchers.watch(root);
  ASSERT_TRUE(source.has_value()) << source.error().display();

  const std::string in_root = (dir / "x.txt").string(), below = (dir / "a" / "y.txt").string();
  testing::write_file(in_root, "");
  testing::write_file(below, "");
  std::set<std::string> paths;
  while (!paths.contains(below)) {
    auto event = (*source)->next({});
    ASSERT_TRUE(event && *event && (**event).path);
    paths.insert(*(**event).path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{in_root, below}));
}

}  // namespace
}  // namespace quelto::platform
