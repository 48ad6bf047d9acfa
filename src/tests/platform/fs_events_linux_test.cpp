#include "src/platform/fs_events_linux.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The source takes a folder changed within the last second before it looked
// as changed (a change in the same tick of the coarse clock would leave its
// time as it was): waits until the change times of `folders` lie further back.
void wait_until_change_times_settle(const std::vector<fs::path>& folders) {
  timespec latest{};
  for (const fs::path& folder : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    if (st.st_ctim.tv_sec > latest.tv_sec || (st.st_ctim.tv_sec == latest.tv_sec && st.st_ctim.tv_nsec > latest.tv_nsec))
      latest = st.st_ctim;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > latest.tv_sec + 1 || (now.tv_sec == latest.tv_sec + 1 && now.tv_nsec > latest.tv_nsec + 10'000'000))
      return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock does not move";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // between looks at the clock
  }
}

// After reports were lost, the source names the folders whose entries changed
// since the watch began, and watches the folders that appeared in them
// without a report read (made, or moved in): their changes are reported
// under their new paths. A folder that left its path is no longer watched
// there.
TEST(InotifyWatchersTest, AfterLostReportsTheChangedFoldersAreNamedAndWhatAppearedIsWatched) {
  testing::TempDir dir;
  for (const char* folder : {"a", "b", "c/d", "quiet"}) fs::create_directories(dir / folder);
  testing::write_file(dir / "b" / "old.txt", "");
  ASSERT_NO_FATAL_FAILURE(
      wait_until_change_times_settle({dir.path(), dir / "a", dir / "b", dir / "c", dir / "c" / "d", dir / "quiet"}));
  const std::string root = dir.path().string();
  auto source = InotifyWatchers().watch(root);
  ASSERT_TRUE(source.has_value()) << source.error().display();

  // None of these reports is read before the source looks.
  testing::write_file(dir / "a" / "new.txt", "");
  fs::remove(dir / "b" / "old.txt");
  fs::create_directories(dir / "c" / "made");
  testing::write_file(dir / "c" / "made" / "x.txt", "");
  fs::rename(dir / "c" / "d", dir / "moved");
  const auto changed = (*source)->changed_folders();
  ASSERT_TRUE(changed.has_value());
  const std::set<std::string> named(changed->begin(), changed->end());
  for (const fs::path& folder : {dir.path(), dir / "a", dir / "b", dir / "c"})
    EXPECT_TRUE(named.contains(folder.string())) << folder;
  EXPECT_FALSE(named.contains((dir / "quiet").string()));
  EXPECT_FALSE(named.contains((dir / "c" / "d").string()));

  const std::string in_moved = (dir / "moved" / "later.txt").string();
  const std::string in_made = (dir / "c" / "made" / "later.txt").string();
  testing::write_file(in_moved, "");
  testing::write_file(in_made, "");
  std::set<std::string> paths;
  while (!paths.contains(in_moved) || !paths.contains(in_made)) {
    auto event = (*source)->next({});
    ASSERT_TRUE(event && *event && (**event).path);
    paths.insert(*(**event).path);
  }
  EXPECT_TRUE(paths.contains((dir / "c" / "made" / "x.txt").string()));
  for (const std::string& path : paths) EXPECT_FALSE(path.starts_with((dir / "c" / "d").string() + "/")) << path;
}

}  // namespace
}  // namespace quelto::platform
