#include "src/files/fs_watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>

#include "common/testing/file_size_limit.h"
#include "common/testing/temp_dir.h"
#include "src/files/file_index_search.h"
#include "src/files/file_utils.h"
#include "src/platform/fs_events_fake.h"
#include "src/tests/files/deep_tree.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/files/held_sink.h"
#include "src/tests/files/observed_watchers.h"
#include "src/tests/files/recording_sink.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using platform::FsChange;
using platform::FsEvent;

// A real inotify watch on a temporary folder, running on its own thread.
class WatchedFolder : public ::testing::Test {
 protected:
  void start() {
    root_ = dir_.path().string() + "/";
    thread_ = std::jthread([this](std::stop_token stop) {
      fs_watch_loop(root_, watchers_, sink_, settings_, stop);
    });
    watchers_.wait_in_place();
  }
  std::string at(std::string_view below) const { return root_ + std::string(below); }

  testing::TempDir dir_;
  std::string root_;
  RecordingSink sink_;
  ObservedWatchers watchers_;
  WatchSettings settings_;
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
  ASSERT_TRUE(sink_.wait_for(deleted_below(at("old"))));
  ASSERT_TRUE(sink_.wait_for(added("x.md", at("moved/deep/x.md"), false, "md")));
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

// As the walk: a folder the user excluded is indexed itself, nothing made
// below it is.
TEST_F(WatchedFolder, NothingMadeBelowAnExcludedFolderIsIndexed) {
  fs::create_directories(dir_ / "secret");
  settings_.exclude = {(dir_ / "secret").string(), (dir_ / "made_secret").string()};
  start();
  testing::write_file(dir_ / "secret" / "b.txt", "");
  fs::create_directories(dir_ / "secret" / "new");
  testing::write_file(dir_ / "secret" / "new" / "private.txt", "");
  fs::create_directories(dir_ / "made_secret");
  testing::write_file(dir_ / "made_secret" / "x.txt", "");
  testing::write_file(dir_ / "open.txt", "");
  // Reports arrive in order: once the last is seen, the earlier ones were handled.
  ASSERT_TRUE(sink_.wait_for(added("open.txt", at("open.txt"), false, "txt")));
  EXPECT_TRUE(sink_.wait_for(added("made_secret", at("made_secret"), true, "")));
  for (const auto& call : sink_.calls()) {
    if (!call.added) continue;
    EXPECT_FALSE(call.path.starts_with(at("secret/"))) << call.path;
    EXPECT_FALSE(call.path.starts_with(at("made_secret/"))) << call.path;
  }
}

// Changes of one path within the settle period cost one index operation
// at most: files made and removed before the hand-over cost none, a file
// written many times costs one add, a folder made, filled and removed with
// its tree costs nothing.
TEST_F(WatchedFolder, FilesMadeAndRemovedBeforeTheHandOverCostNoIndexOperation) {
  testing::write_file(dir_ / "changed.txt", "");
  settings_.settle = std::chrono::hours(1);  // handed over when the watch ends
  start();
  for (int i = 0; i < 3000; ++i) {
    const fs::path temporary = dir_ / ("object_" + std::to_string(i) + ".o");
    testing::write_file(temporary, "x");
    fs::remove(temporary);
  }
  for (int i = 0; i < 50; ++i) testing::write_file(dir_ / "changed.txt", std::to_string(i));
  fs::create_directories(dir_ / "build" / "inner");
  for (int i = 0; i < 100; ++i) testing::write_file(dir_ / "build" / "inner" / (std::to_string(i) + ".tmp"), "");
  fs::remove_all(dir_ / "build");
  testing::write_file(dir_ / "kept.txt", "");
  ASSERT_TRUE(watchers_.wait_for_report(at("kept.txt")));
  thread_.request_stop();
  thread_.join();
  EXPECT_EQ(sink_.calls(), (std::vector<SinkCall>{added("changed.txt", at("changed.txt"), false, "txt"),
                                                  added("kept.txt", at("kept.txt"), false, "txt")}));
}

TEST(FsWatchLoopTest, AFailedWatchEndsOnlyItsOwnThread) {
  CollectedLog log;
  testing::TempDir dir;
  const std::string good = dir.path().string() + "/";
  const std::string missing = (dir / "missing").string() + "/";
  RecordingSink sink;
  ObservedWatchers watchers;
  std::jthread watching([&](std::stop_token stop) { fs_watch_loop(good, watchers, sink, {}, stop); });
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
  std::jthread watching([&](std::stop_token stop) { fs_watch_loop("/d/", watchers, sink, {}, stop); });
  ASSERT_TRUE(sink.wait_for(added("new.tar.gz", "/d/new.tar.gz", false, "gz")));
  EXPECT_EQ(sink.calls(), (std::vector<SinkCall>{deleted("/d/gone.txt"), added("new.tar.gz", "/d/new.tar.gz", false, "gz")}));
  EXPECT_EQ(log.count("change reports below /d/ were lost; rescanning it"), 1u);
  EXPECT_EQ(log.count("broken event: FsEvent { path: Some(\"/d/x\"), change: Err(Custom { kind: Other, error: \"bad\" }) }"), 1u);
  EXPECT_EQ(log.count("fs watcher started"), 1u);
}

// The real watcher feeding the real store, over a tree of its own.
class WatchedStore : public FileIndexFixture {
 protected:
  WatchedStore() : store_(open_store(dir_ / "idx")), root_(tree_.path().string()) {}

  void start(FileIndexSink& sink) {
    thread_ = std::jthread([this, &sink](std::stop_token stop) { fs_watch_loop(root_, watchers_, sink, settings_, stop); });
    watchers_.wait_in_place();
  }
  void start() { start(*store_); }
  // Ends the watch, before a sink of the test's own goes.
  void stop() {
    thread_.request_stop();
    thread_.join();
  }
  std::string at(std::string_view below) const { return root_ + "/" + std::string(below); }

  // Indexes what lies below `folder` as the walk would, and commits.
  void index_tree(const fs::path& folder) {
    bulk_ = true;
    store_->add_file_doc(folder.filename().string(), folder.string(), true, "");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      store_->add_file_doc(name, entry.path().string(), entry.is_directory(), file_extension(name));
    }
    bulk_ = false;
    store_->commit_index();
  }

  // Polls, committing before each look, until `done` holds; false after a
  // deadline generous enough for a slow machine.
  bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      store_->commit_index();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<std::string> below(std::string_view folder) { return store_->paths_below(at(folder)); }
  bool indexed(const std::string& path) { return !store_->paths_below(path).empty() && store_->paths_below(path)[0] == path; }
  // The hits' paths, after a commit: `paths_below` also lists what was added
  // and not yet committed.
  std::vector<std::string> hit_paths(std::string_view keyword) {
    store_->commit_index();
    std::vector<std::string> out;
    if (auto result = search_files(*store_, keyword, 100, std::nullopt, std::nullopt))
      for (const FileView& view : result->file_view) out.push_back(view.abs_path);
    return out;
  }

  testing::TempDir tree_;
  testing::TempDir outside_;
  std::unique_ptr<FileIndexStore> store_;
  std::string root_;
  ObservedWatchers watchers_;
  WatchSettings settings_;
  std::jthread thread_;  // stops before the store goes
};

TEST_F(WatchedStore, ARenamedFolderIsFoundUnderItsNewPathAndNothingOfTheOldRemains) {
  fs::create_directories(at("src/inner"));
  for (int i = 0; i < 3000; ++i) {
    testing::write_file(at("src/item_" + std::to_string(i) + ".txt"), "");
  }
  testing::write_file(at("src/inner/deep_note.md"), "");
  index_tree(at("src"));
  start();
  ASSERT_EQ(below("src").size(), 3003u);

  fs::rename(at("src"), at("renamed"));
  ASSERT_TRUE(eventually([&] {
    const auto hits = hit_paths("item_1234");
    return below("src").empty() && !hits.empty() && hits.front() == at("renamed/item_1234.txt");
  })) << below("src").size() << " documents of the old path remain";
  ASSERT_TRUE(eventually([&] { return below("renamed").size() == 3003u; })) << below("renamed").size();
  EXPECT_EQ(hit_paths("deep_note"), std::vector<std::string>{at("renamed/inner/deep_note.md")});

  // The watches below moved with it: a change there has the new path.
  testing::write_file(at("renamed/inner/later.txt"), "");
  ASSERT_TRUE(eventually([&] { return indexed(at("renamed/inner/later.txt")); }));
  EXPECT_TRUE(below("src").empty());
}

TEST_F(WatchedStore, AFolderMovedOutOfTheTreeAndBackIn) {
  fs::create_directories(at("a/b"));
  testing::write_file(at("a/b/c.txt"), "");
  index_tree(at("a"));
  start();

  const std::string away = (outside_ / "a").string();
  fs::rename(at("a"), away);
  ASSERT_TRUE(eventually([&] { return below("a").empty(); })) << below("a").size();
  // Outside the tree it is no longer watched: its changes index nothing.
  testing::write_file(away + "/b/late.txt", "");
  testing::write_file(at("sentinel.txt"), "");
  ASSERT_TRUE(eventually([&] { return indexed(at("sentinel.txt")); }));
  const std::vector<std::string> everything = store_->paths_below("/");
  for (const std::string& path : everything) EXPECT_EQ(path.find("late.txt"), std::string::npos) << path;

  fs::rename(away, at("back"));
  const std::vector<std::string> returned{at("back"), at("back/b"), at("back/b/c.txt"), at("back/b/late.txt")};
  ASSERT_TRUE(eventually([&] { return below("back") == returned; })) << below("back").size();
  testing::write_file(at("back/b/later.txt"), "");
  ASSERT_TRUE(eventually([&] { return indexed(at("back/b/later.txt")); }));
  EXPECT_TRUE(below("a").empty());
}

TEST_F(WatchedStore, AFolderDeletedWithItsTreeLeavesNothing) {
  fs::create_directories(at("gone/x/y"));
  testing::write_file(at("gone/x/y/z.txt"), "");
  index_tree(at("gone"));
  start();
  fs::remove_all(at("gone"));
  ASSERT_TRUE(eventually([&] { return below("gone").empty(); })) << below("gone").size();
}

// The kernel's queue of change reports holds this many; more are lost.
size_t queued_events_limit() {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  size_t value = 16384;
  limit >> value;
  return value;
}

TEST_F(WatchedStore, ReportsLostInABurstAreRecoveredByARescan) {
  CollectedLog log;
  fs::create_directories(at("burst"));
  testing::write_file(at("stale.txt"), "");
  store_->add_file_doc("stale.txt", at("stale.txt"), false, "txt");
  store_->commit_index();
  watchers_.hold_after_first_report();
  start();
  testing::write_file(at("first.txt"), "");
  watchers_.wait_holding();
  // Each file makes two reports (created, closed after writing): the burst
  // overflows the queue whatever its limit.
  const size_t files = queued_events_limit() + 1000;
  for (size_t i = 0; i < files; ++i) {
    const int fd = ::open(at("burst/burst_" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  fs::remove(at("stale.txt"));
  watchers_.release();

  // What is missing is added, and what is gone is deleted.
  ASSERT_TRUE(eventually([&] { return below("burst").size() == files + 1 && !indexed(at("stale.txt")); }))
      << below("burst").size() << " of " << files + 1;
  EXPECT_TRUE(indexed(at("first.txt")));
  EXPECT_EQ(log.count("change reports below " + root_ + " were lost; rescanning it"), 1u);
  // One rescan, of the folders that changed.
  const auto rescans = [&] {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.starts_with("rescanned ");
    return n;
  };
  EXPECT_EQ(rescans(), 1u);
  for (const size_t i : {size_t{0}, files / 2, files - 1}) {
    const std::string name = "burst_" + std::to_string(i);
    const auto hits = hit_paths(name);
    ASSERT_FALSE(hits.empty()) << name;
    EXPECT_EQ(hits.front(), at("burst/" + name + ".dat"));
  }
}

// The reader does not wait for the index: while the index is busy with the
// watch's changes, reports go on being read, and the kernel's queue does not
// fill behind the index.
TEST_F(WatchedStore, ReportsAreReadWhileTheIndexIsBusy) {
  HeldSink held(*store_, HeldSink::Held::FirstAdd);
  start(held);
  testing::write_file(at("first.txt"), "");
  held.holding.wait();
  testing::write_file(at("while_busy.txt"), "");
  EXPECT_TRUE(watchers_.wait_for_report(at("while_busy.txt")));
  held.released.count_down();
  EXPECT_TRUE(eventually([&] { return indexed(at("first.txt")) && indexed(at("while_busy.txt")); }));
  stop();
}

// A rescan brings the index to what the walk would store: what is missing is
// added, and what lies below a folder excluded since is taken out.
TEST_F(WatchedStore, ARescanTakesOutWhatLiesBelowAnExcludedFolder) {
  fs::create_directories(at("secret/deep"));
  testing::write_file(at("secret/deep/old.txt"), "");
  index_tree(at("secret"));
  testing::write_file(at("missing.txt"), "");
  settings_.exclude = {at("secret")};
  settings_.rescan_first = true;
  start();
  ASSERT_TRUE(eventually([&] {
    return below("secret") == std::vector<std::string>{at("secret")} && indexed(at("missing.txt"));
  })) << below("secret").size();
}

// What a commit that failed lost (the disk was full) is looked for again as
// soon as the index commits again: the change reported meanwhile is found.
TEST_F(WatchedStore, WhatAFailedCommitLostIsFoundOnceTheIndexCommitsAgain) {
  CollectedLog log;
  std::vector<std::jthread> threads;
  start_fs_watchers({root_}, watchers_, *store_, {},
                    [&](std::string, ThreadBody body) { threads.emplace_back(std::move(body)); });
  watchers_.wait_in_place();
  {
    const testing::FileSizeLimit full(0);
    testing::write_file(at("made_while_full.txt"), "");
    // Added, never committed: each commit fails and loses what it held.
    ASSERT_TRUE(eventually([&] { return indexed(at("made_while_full.txt")); }));
    store_->commit_index();
    EXPECT_GT(store_->failed_commits(), 0u);
  }
  EXPECT_TRUE(eventually([&] {
    return hit_paths("made_while_full") == std::vector<std::string>{at("made_while_full.txt")};
  }));
  EXPECT_EQ(log.count("the file index commits again"), 1u);
  size_t failures_logged = 0;
  for (const std::string& line : log.lines()) failures_logged += line.starts_with("file index commit failed");
  EXPECT_EQ(failures_logged, 1u) << "one line for a run of failures";
  threads.clear();
}

TEST_F(WatchedStore, AFolderDeeperThanThePathLimitIsWatched) {
  start();
  // Made one level at a time while watched: each new folder gets its watch
  // (deep ones through their descriptor) before the next level appears.
  const std::string deep = at(testing::deep_relative_path(300));
  ASSERT_GT(deep.size(), 4096u);
  const testing::DeepTreeRemover remover(at("level_0_folder"));
  ASSERT_TRUE(testing::make_deep_folders(deep));
  ASSERT_TRUE(testing::write_deep_file(deep + "/deepest_leaf.txt", "leaf"));
  ASSERT_TRUE(eventually([&] { return indexed(deep + "/deepest_leaf.txt"); }));
  EXPECT_EQ(hit_paths("deepest_leaf"), std::vector<std::string>{deep + "/deepest_leaf.txt"});
  // The deep folders were indexed as folders.
  store_->commit_index();
  const auto result = search_files(*store_, "level_299_folder", 100, true, std::nullopt);
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->file_view.empty());
  EXPECT_EQ(result->file_view.front().abs_path, deep);
  EXPECT_TRUE(result->file_view.front().is_dir);
  // A change deep down is still seen.
  ASSERT_TRUE(testing::write_deep_file(deep + "/later_leaf.txt", ""));
  ASSERT_TRUE(eventually([&] { return indexed(deep + "/later_leaf.txt"); }));
}

}  // namespace
}  // namespace quelto::files
