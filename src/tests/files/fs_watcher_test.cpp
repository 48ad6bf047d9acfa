#include "src/files/fs_watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "common/testing/temp_dir.h"
#include "src/platform/fs_events_fake.h"
#include "src/tests/files/recording_sink.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using platform::FsChange;
using platform::FsEvent;

// The machine's watchers, telling the test once a watch is in place.
class SignallingWatchers final : public platform::FsWatchers {
 public:
  std::expected<std::unique_ptr<platform::FsEventSource>, common::IoError> watch(std::string_view root) const override {
    auto source = platform::system_fs_watchers().watch(root);
    if (source) in_place_.count_down();
    return source;
  }
  void wait_in_place() const { in_place_.wait(); }

 private:
  mutable std::latch in_place_{1};
};

// A real inotify watch on a temporary folder, running on its own thread.
class WatchedFolder : public ::testing::Test {
 protected:
  void start() {
    root_ = dir_.path().string() + "/";
    thread_ = std::jthread([this](std::stop_token stop) {
      fs_watch_loop(root_, watchers_, sink_, stop);
    });
    watchers_.wait_in_place();
  }
  std::string at(std::string_view below) const { return root_ + std::string(below); }

  testing::TempDir dir_;
  std::string root_;
  RecordingSink sink_;
  SignallingWatchers watchers_;
  std::jthread thread_;
};

TEST_F(WatchedFolder, CreateDeleteAndRenameBecomeAddsAndDeletes) {
  start();
  testing::write_file(dir_ / "a.txt", "x");
  ASSERT_TRUE(sink_.wait_for(added("a.txt", at("a.txt"), false, "txt")));
  fs::create_directory(dir_ / "new");
  ASSERT_TRUE(sink_.wait_for(added("new", at("new"), true, "")));
  fs::rename(dir_ / "a.txt", dir_ / "b.txt");
  ASSERT_TRUE(sink_.wait_for(deleted(at("a.txt"))));
  ASSERT_TRUE(sink_.wait_for(added("b.txt", at("b.txt"), false, "txt")));
  fs::remove(dir_ / "b.txt");
  ASSERT_TRUE(sink_.wait_for(deleted(at("b.txt"))));
}

TEST_F(WatchedFolder, FoldersBelowTheRootAreWatchedAlsoWhenMadeLater) {
  fs::create_directories(dir_ / "old" / "deep");
  start();
  testing::write_file(dir_ / "old" / "deep" / "x.md", "");
  ASSERT_TRUE(sink_.wait_for(added("x.md", at("old/deep/x.md"), false, "md")));
  // A tree made at once: what lands before the new folder is watched is
  // still reported.
  fs::create_directories(dir_ / "later" / "inner");
  testing::write_file(dir_ / "later" / "inner" / "y.cfg", "");
  ASSERT_TRUE(sink_.wait_for(added("y.cfg", at("later/inner/y.cfg"), false, "cfg")));
  // A folder moved inside the tree is followed under its new name.
  fs::rename(dir_ / "old", dir_ / "moved");
  ASSERT_TRUE(sink_.wait_for(deleted(at("old"))));
  testing::write_file(dir_ / "moved" / "deep" / "z.txt", "");
  ASSERT_TRUE(sink_.wait_for(added("z.txt", at("moved/deep/z.txt"), false, "txt")));
}

TEST_F(WatchedFolder, TheIndexsOwnFolderIsPassedOver) {
  fs::create_directories(dir_ / "data" / "queltocachedata" / "idx");
  start();
  testing::write_file(dir_ / "data" / "queltocachedata" / "idx" / "seg.store", "");
  fs::remove(dir_ / "data" / "queltocachedata" / "idx" / "seg.store");
  // Reports arrive in order: once the later change is seen, the earlier
  // ones were handled.
  testing::write_file(dir_ / "after", "");
  ASSERT_TRUE(sink_.wait_for(added("after", at("after"), false, "")));
  for (const auto& call : sink_.calls())
    EXPECT_EQ(call.path.find("queltocachedata"), std::string::npos) << call.path;
}

TEST(FsWatchLoopTest, AFailedWatchEndsOnlyItsOwnThread) {
  CollectedLog log;
  testing::TempDir dir;
  const std::string good = dir.path().string() + "/";
  const std::string missing = (dir / "missing").string() + "/";
  RecordingSink sink;
  SignallingWatchers watchers;
  std::jthread watching([&](std::stop_token stop) { fs_watch_loop(good, watchers, sink, stop); });
  std::thread failing([&] { fs_watch_loop(missing, watchers, sink, {}); });
  failing.join();  // returns by itself
  watchers.wait_in_place();
  testing::write_file(dir / "still.txt", "");
  EXPECT_TRUE(sink.wait_for(added("still.txt", good + "still.txt", false, "txt")));
  EXPECT_EQ(log.count("watch " + missing + " err "), 1u);
  EXPECT_EQ(log.count("Some(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"), 1u);
}

TEST(FsWatchLoopTest, BrokenEventsAndReceiveFailuresAreLoggedAndTheLoopGoesOn) {
  CollectedLog log;
  platform::FakeFsWatchers watchers;
  RecordingSink sink;
  watchers.push(FsEvent{std::nullopt, FsChange::Other});
  watchers.push(FsEvent{"/d/x", std::unexpected(common::IoError(common::IoErrorKind::Other, "bad"))});
  watchers.push(FsEvent{"/d/queltocachedata/conf/data.mdb", FsChange::Other});
  watchers.push(FsEvent{"/d/\xff.txt", FsChange::Other});  // no text: passed over
  watchers.push(FsEvent{"/d/gone.txt", FsChange::Removed});
  watchers.push(FsEvent{"/d/new.tar.gz", FsChange::Other});
  std::jthread watching([&](std::stop_token stop) { fs_watch_loop("/d/", watchers, sink, stop); });
  ASSERT_TRUE(sink.wait_for(added("new.tar.gz", "/d/new.tar.gz", false, "gz")));
  EXPECT_EQ(sink.calls(), (std::vector<SinkCall>{deleted("/d/gone.txt"), added("new.tar.gz", "/d/new.tar.gz", false, "gz")}));
  EXPECT_EQ(log.count("broken event: FsEvent { path: None, change: Ok(Other) }"), 1u);
  EXPECT_EQ(log.count("broken event: FsEvent { path: Some(\"/d/x\"), change: Err(Custom { kind: Other, error: \"bad\" }) }"), 1u);
  EXPECT_EQ(log.count("fs watcher started"), 1u);
}

}  // namespace
}  // namespace quelto::files
