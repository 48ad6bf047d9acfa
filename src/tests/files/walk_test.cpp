#include "src/files/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "common/testing/file_size_limit.h"
#include "common/testing/temp_dir.h"
#include "src/tests/files/deep_tree.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/files/recording_sink.h"
#include "src/tests/files/stored_paths.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

TEST(WalkProgressTest, SharesSeventyPercentAmongTheEntries) {
  struct Case {
    uint64_t index, total;
    uint32_t expected;
  };
  for (const auto& c : {Case{0, 3, 53}, Case{1, 3, 76}, Case{2, 3, 100}, Case{0, 1, 100}, Case{0, 0, 100},
                        Case{5, 3, 100}}) {
    EXPECT_EQ(walk_progress(c.index, c.total), c.expected) << c.index << " of " << c.total;
  }
}

// A home folder and one drive with three top-level entries: a folder holding
// a ".git" folder, a file, and a folder the user excluded.
class WalkTest : public ::testing::Test {
 protected:
  WalkTest() : store_(std::move(*KvStore::open((dir_ / "conf").string()))) {
    fs::create_directories(dir_ / "home" / "docs");
    testing::write_file(dir_ / "home" / "docs" / "h.txt", "");
    fs::create_directories(dir_ / "drive" / "a" / "sub");
    fs::create_directories(dir_ / "drive" / "a" / ".git" / "objects");
    testing::write_file(dir_ / "drive" / "a" / "sub" / "f.md", "");
    testing::write_file(dir_ / "drive" / "b.txt", "");
    fs::create_directories(dir_ / "drive" / "excluded");
    testing::write_file(dir_ / "drive" / "excluded" / "inner.txt", "");
    fs::create_directory_symlink(dir_ / "home", dir_ / "drive" / "a" / "link");
    fs::create_directories(dir_ / "empty");
  }

  std::string at(std::string_view below) const { return (dir_ / below).string(); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& c : sink_.calls()) out.push_back(c.path);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> progress_lines() const {
    std::vector<std::string> out;
    for (const auto& l : log_.lines())
      if (l.starts_with("walk progress ")) out.push_back(l);
    return out;
  }
  void walk(std::vector<std::string> roots) {
    WalkContext context{sink_, store_, {at("drive/excluded")}, metrics_};
    walk_all(context, at("home"), roots);
  }

  CollectedLog log_;
  testing::TempDir dir_;
  KvStore store_;
  RecordingSink sink_;
  WalkMetrics metrics_;
};

TEST_F(WalkTest, IndexesEverythingButHiddenAndExcludedContentWithProgress) {
  walk({at("drive") + "/"});
  std::vector<std::string> expected{
      at("home"), at("home/docs"), at("home/docs/h.txt"),  // home itself once: the walk reports it
      at("drive/a"), at("drive/a/sub"), at("drive/a/sub/f.md"), at("drive/a/link"),
      at("drive/b.txt"), at("drive/excluded"),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths(), expected);
  EXPECT_TRUE(sink_.wait_for(added("link", at("drive/a/link"), false, "")));  // a link is not a folder
  EXPECT_TRUE(sink_.wait_for(added("excluded", at("drive/excluded"), true, "")));
  EXPECT_EQ(progress_lines(), (std::vector<std::string>{"walk progress 53", "walk progress 76", "walk progress 100"}));
  EXPECT_EQ(log_.count("skip path " + at("drive/excluded")), 1u);
  EXPECT_EQ(sink_.commits(), 4u);
  EXPECT_TRUE(metrics_.done->load());
}

TEST_F(WalkTest, ASecondRunWalksNothing) {
  walk({at("drive") + "/"});
  RecordingSink second;
  WalkContext context{second, store_, {at("drive/excluded")}, metrics_};
  walk_all(context, at("home"), {at("drive") + "/"});
  EXPECT_TRUE(second.calls().empty());
  EXPECT_EQ(second.commits(), 0u);
  EXPECT_EQ(log_.count("home walked " + at("home")), 1u);
  for (const char* entry : {"drive/a", "drive/b.txt", "drive/excluded"})
    EXPECT_EQ(log_.count(at(entry) + " walked"), 1u) << entry;
}

TEST_F(WalkTest, DrivesWithoutEntriesOrThatCannotBeListedWalkNothing) {
  walk({at("empty") + "/", at("missing") + "/"});
  EXPECT_TRUE(progress_lines().empty());
  EXPECT_EQ(sink_.commits(), 1u);  // the home stage alone
}

TEST_F(WalkTest, AHiddenTopLevelEntryIsWalkedAndNamesThatAreNoTextArePassedOver) {
  fs::create_directories(dir_ / "drive2" / ".config" / "app");
  testing::write_file(dir_ / "drive2" / ".config" / "app" / "x.ini", "");
  testing::write_file(dir_ / "drive2" / ".config" / "bad\xff.ini", "");
  walk({at("drive2") + "/"});
  EXPECT_TRUE(sink_.wait_for(added(".config", at("drive2/.config"), true, "config")));
  EXPECT_TRUE(sink_.wait_for(added("x.ini", at("drive2/.config/app/x.ini"), false, "ini")));
  for (const auto& call : sink_.calls()) EXPECT_EQ(call.path.find("bad"), std::string::npos) << call.path;
}

TEST_F(WalkTest, AnExcludedHomeIsNotWalked) {
  WalkContext context{sink_, store_, {at("home")}, metrics_};
  fs::create_directories(dir_ / "drive2");
  testing::write_file(dir_ / "drive2" / "x.txt", "");
  walk_all(context, at("home"), {at("drive2") + "/"});
  EXPECT_EQ(log_.count("skip walk home " + at("home")), 1u);
  EXPECT_EQ(paths(), std::vector<std::string>{at("drive2/x.txt")});
}

// A tree deeper than the kernel's limit on one path text is walked to its
// last level: folders as folders, the deepest file found.
TEST_F(WalkTest, ATreeDeeperThanThePathLimitIsWalkedToTheEnd) {
  const std::string deep = at("deep") + "/" + testing::deep_relative_path(300);
  ASSERT_GT(deep.size(), 4096u);
  const testing::DeepTreeRemover remover(at("deep"));
  ASSERT_TRUE(testing::make_deep_folders(deep));
  ASSERT_TRUE(testing::write_deep_file(deep + "/deepest_leaf.txt", ""));
  WalkContext context{sink_, store_, {}, metrics_};
  walk_dir(context, at("deep"), {});
  const std::vector<SinkCall> calls = sink_.calls();
  EXPECT_EQ(calls.size(), 302u);  // the root, 300 folders, the file
  EXPECT_NE(std::find(calls.begin(), calls.end(), added("deepest_leaf.txt", deep + "/deepest_leaf.txt", false, "txt")),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), added("level_299_folder", deep, true, "")), calls.end());
  for (const SinkCall& call : calls) {
    if (call.name.starts_with("level_")) {
      EXPECT_TRUE(call.is_dir) << call.path.size();
    }
  }
}

// The real index, with the test's own step in place of each commit.
class AroundCommits final : public FileIndexSink {
 public:
  AroundCommits(FileIndexSink& index, std::function<void(FileIndexSink&)> commit)
      : index_(index), commit_(std::move(commit)) {}
  void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) override {
    index_.add_file_doc(name, path, is_dir, ext);
  }
  void add_file_docs(std::span<const FileDoc> docs) override { index_.add_file_docs(docs); }
  void delete_by_path(std::string_view path) override { index_.delete_by_path(path); }
  void delete_below(std::string_view folder) override { index_.delete_below(folder); }
  std::vector<std::string> paths_below(std::string_view folder) override { return index_.paths_below(folder); }
  void commit_index() override { commit_(index_); }
  uint64_t failed_commits() const override { return index_.failed_commits(); }

 private:
  FileIndexSink& index_;
  std::function<void(FileIndexSink&)> commit_;
};

// The walk into a real index and key-value store, as the first walk runs
// (bulk indexing). The home folder lies below a top-level entry of the drive,
// as on Linux, where every path has one text.
class WalkIntoTheIndexTest : public FileIndexFixture {
 protected:
  WalkIntoTheIndexTest() : kv_(std::move(*KvStore::open((dir_ / "conf").string()))), index_(open_store(dir_ / "idx")) {
    fs::create_directories(home() / "docs");
    testing::write_file(home() / "docs" / "a.txt", "");
    fs::create_directories(dir_ / "drive" / "top");
    testing::write_file(dir_ / "drive" / "top" / "t.txt", "");
    bulk_ = true;
  }
  ~WalkIntoTheIndexTest() override { metrics_.done->store(true); }  // also after a walk that stopped

  fs::path home() const { return dir_ / "drive" / "users" / "me"; }
  bool walk(FileIndexSink& sink) {
    WalkContext context{sink, kv_, {}, metrics_};
    return walk_all(context, home().string(), {(dir_ / "drive").string() + "/"});
  }
  std::multiset<std::string> stored() {
    index_->commit_index();
    return stored_paths(*index_);
  }
  // Every path of the tree, once.
  std::multiset<std::string> whole_tree() const {
    std::multiset<std::string> paths;
    for (const fs::path& path : {home(), home() / "docs", home() / "docs" / "a.txt", dir_ / "drive" / "users",
                                 dir_ / "drive" / "top", dir_ / "drive" / "top" / "t.txt"})
      paths.insert(path.string());
    return paths;
  }

  KvStore kv_;
  std::unique_ptr<FileIndexStore> index_;
  WalkMetrics metrics_;
};

// As when the program ends between the commit of a tree and its record: the
// tree is walked again, and what it stored before is replaced.
TEST_F(WalkIntoTheIndexTest, AWalkThatStoppedPartWayIsWalkedAgainWithoutStoringAnyPathTwice) {
  struct Stopped {};
  AroundCommits stopping(*index_, [](FileIndexSink& index) {
    index.commit_index();
    throw Stopped{};
  });
  EXPECT_THROW(walk(stopping), Stopped);
  ASSERT_TRUE(stored().contains((home() / "docs" / "a.txt").string()));

  EXPECT_TRUE(walk(*index_));
  EXPECT_EQ(stored(), whole_tree());
}

// A tree whose changes were not all committed (the disk was full) is not
// recorded as walked: the next walk does it again.
TEST_F(WalkIntoTheIndexTest, ATreeWhoseCommitFailedIsWalkedAgain) {
  CollectedLog log;
  AroundCommits full(*index_, [](FileIndexSink& index) {
    const testing::FileSizeLimit limit(0);
    index.commit_index();
  });
  EXPECT_FALSE(walk(full));
  EXPECT_GT(index_->failed_commits(), 0u);
  EXPECT_EQ(log.count("the index could not commit the walk of " + home().string() +
                      "; it is walked again at the next start"),
            1u);

  EXPECT_TRUE(walk(*index_));
  EXPECT_EQ(log.count("start travel " + home().string()), 2u);
  EXPECT_EQ(stored(), whole_tree());
}

}  // namespace
}  // namespace quelto::files
