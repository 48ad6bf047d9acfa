// The watcher's rescans after lost reports, over a real tree and a real
// index, with the reports (and the losses) fed by the test: one rescan at a
// time, the losses during one leading to one more, none while losses keep
// coming within the spacing, and the index matching the disk after.
#include "src/files/fs_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <thread>

#include "common/testing/temp_dir.h"
#include "src/files/file_utils.h"
#include "src/platform/fs_events_fake.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/files/held_sink.h"
#include "src/tests/support/collected_log.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using platform::FsChange;
using platform::FsEvent;

class WatchRescans : public FileIndexFixture {
 protected:
  WatchRescans() : store_(open_store(dir_ / "idx")), root_(tree_.path().string()) {
    settings_.quiet = std::chrono::milliseconds(0);
    settings_.rescan_spacing = std::chrono::hours(1);
  }
  ~WatchRescans() override { stop(); }

  void start(FileIndexSink& sink) {
    thread_ = std::jthread([this, &sink](std::stop_token stop) { fs_watch_loop(root_, watchers_, sink, settings_, stop); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }
  std::string at(std::string_view below) const { return root_ + "/" + std::string(below); }

  // Indexes the tree as the walk would, and commits.
  void index_tree() {
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      store_->add_file_doc(name, entry.path().string(), entry.is_directory(), file_extension(name));
    }
    store_->commit_index();
  }
  // The index below the root, as the disk has it.
  std::vector<std::string> on_disk() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::vector<std::string> indexed() { return store_->paths_below(at("")); }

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

  testing::TempDir tree_;
  std::unique_ptr<FileIndexStore> store_;
  std::string root_;
  platform::FakeFsWatchers watchers_;
  WatchSettings settings_;
  std::jthread thread_;  // stops before the store goes
};

const FsEvent kLost{std::nullopt, FsChange::Other};

size_t rescan_log_lines(const testing::CollectedLog& log, const std::string& start) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.starts_with(start);
  return n;
}

TEST_F(WatchRescans, LossesDuringARescanLeadToOneMoreAndTheIndexEndsAsTheDisk) {
  testing::CollectedLog log;
  for (const char* folder : {"a", "b", "untouched"}) {
    fs::create_directories(at(folder));
    for (int i = 0; i < 20; ++i) testing::write_file(at(std::string(folder) + "/" + std::to_string(i) + ".txt"), "");
  }
  index_tree();
  // The first rescan waits where it reads the index.
  HeldSink sink(*store_, HeldSink::Held::FirstListing);
  // What the platform says changed: the root and "a" and "b", never "untouched".
  watchers_.set_changed_folders(std::vector<std::string>{at(""), at("a"), at("b")});
  start(sink);

  // Changes whose reports are lost.
  testing::write_file(at("a/new.txt"), "");
  fs::remove(at("b/1.txt"));
  fs::rename(at("a/2.txt"), at("a/renamed.txt"));
  fs::create_directories(at("c/inner"));
  testing::write_file(at("c/inner/x.txt"), "");
  watchers_.push(kLost);
  sink.holding.wait();

  // More are lost while the rescan runs; one report arrives whole.
  testing::write_file(at("b/late.txt"), "");
  fs::remove(at("a/3.txt"));
  fs::remove_all(at("c/inner"));
  std::vector<platform::FakeFsWatchers::Result> reports;
  for (int i = 0; i < 50; ++i) reports.push_back(kLost);
  testing::write_file(at("reported.txt"), "");
  reports.push_back(FsEvent{at("reported.txt"), FsChange::Other, false, true});
  watchers_.push_all(std::move(reports));
  watchers_.wait_drained();
  EXPECT_EQ(watchers_.changed_folders_asked(), 1u) << "one rescan at a time";
  sink.released.count_down();

  ASSERT_TRUE(eventually([&] { return watchers_.changed_folders_asked() == 2 && indexed() == on_disk(); }))
      << watchers_.changed_folders_asked() << " rescans; " << indexed().size() << " indexed, " << on_disk().size()
      << " on the disk";
  // Each read the folders the platform named, and no other.
  ASSERT_TRUE(eventually([&] { return rescan_log_lines(log, "rescanned 3 folders below " + root_ + " in ") == 2; }))
      << rescan_log_lines(log, "rescanned");
  EXPECT_EQ(log.count("change reports below " + root_ + " were lost; rescanning it"), 2u);
  stop();
  EXPECT_EQ(watchers_.changed_folders_asked(), 2u);
}

// While losses keep coming, a rescan waits for the spacing: the churn that
// makes them is not over.
TEST_F(WatchRescans, LossesThatKeepComingWaitForTheSpacing) {
  fs::create_directories(at("a"));
  index_tree();
  settings_.quiet = std::chrono::hours(1);
  start(*store_);
  std::vector<platform::FakeFsWatchers::Result> reports;
  for (int i = 0; i < 20; ++i) {
    reports.push_back(kLost);
    reports.push_back(FsEvent{at("a/" + std::to_string(i) + ".o"), FsChange::Other, false, true});
  }
  watchers_.push_all(std::move(reports));
  watchers_.wait_drained();
  EXPECT_EQ(watchers_.changed_folders_asked(), 0u);
  // The reports that did arrive are indexed meanwhile.
  EXPECT_TRUE(eventually([&] {
    const auto paths = indexed();
    return std::find(paths.begin(), paths.end(), at("a/19.o")) != paths.end();
  }));
  EXPECT_EQ(watchers_.changed_folders_asked(), 0u);
}

// Losses that keep coming still get their rescan, one spacing after they began.
TEST_F(WatchRescans, LossesThatKeepComingGetARescanAfterTheSpacing) {
  fs::create_directories(at("a"));
  testing::write_file(at("a/missing.txt"), "");
  settings_.quiet = std::chrono::hours(1);
  settings_.rescan_spacing = std::chrono::milliseconds(100);
  watchers_.set_changed_folders(std::vector<std::string>{at(""), at("a")});
  start(*store_);
  watchers_.push(kLost);
  EXPECT_TRUE(eventually([&] { return indexed() == on_disk(); })) << indexed().size();
  EXPECT_EQ(watchers_.changed_folders_asked(), 1u);
}

}  // namespace
}  // namespace quelto::files
