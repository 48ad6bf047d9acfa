/*
 * Starts the indexing life cycle on temp folders and checks what it logs, stores, sends to the
 * index and which threads it starts. The first fixture uses a recording sink and a fixed clock; a
 * test puts the state of an earlier start into the store, calls run(), and looks at the results.
 * Store and sink outlive a run, so tests with several cases set the state again and call
 * stop_threads() between them. The second fixture runs the same life cycle over a real index, to
 * see that a damaged one is filled again.
 */
#include "src/files/indexing_life_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "common/testing/temp_dir.h"
#include "src/files/file_index_store.h"
#include "src/platform/change_journal_fake.h"
#include "src/platform/drives_fake.h"
#include "src/platform/fs_events_fake.h"
#include "src/tests/files/recording_sink.h"
#include "src/tests/files/stored_paths.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using platform::Drive;
using platform::DriveKind;
using platform::FakeDrives;
using Lines = std::vector<std::string>;

// Seconds since the epoch at which the fixed clocks start. Stored walk times are counted back from
// it, so they can be compared exactly.
constexpr int64_t kNow = 1'700'000'000;

// The driver's own lines, in order, with the walk's first line standing for
// the whole walk.
Lines life_cycle_lines(const CollectedLog& log) {
  // Beginnings of lines, not whole lines: what follows, such as the "true" in "need reindex:
  // true", stays in the result and is compared too.
  static const std::vector<std::string_view> kOwn{
      "housekeeping...", "detect reindex sign", "no reindex sign", "no need to", "init version ",
      "clean old version", "need reindex: ", "start walk home ", "walk exec done", "start fs watch",
      "use watcher", "try use usn", "start_usn_watch ", "usn success", "usn err, use watch",
      "no drive keeps a change journal", "the end of the last walk"};
  Lines out;
  for (const auto& line : log.lines())
    for (std::string_view own : kOwn)
      if (line.starts_with(own)) {
        // The break below keeps a line from being taken twice if two beginnings match it.
        out.push_back(line);
        break;
      }
  return out;
}

// A home folder with one file, one drive with one top-level folder, and an
// index folder with content; the change journals, watchers and the index
// are fakes. Every thread the driver starts is kept, stopped and joined.
class LifeCycleTest : public ::testing::Test {
 protected:
  // The store opens inside dir_, so dir_ must stay declared before store_: members are initialised
  // in the order of their declaration.
  LifeCycleTest() : store_(std::move(*KvStore::open((dir_ / "conf").string()))) {
    fs::create_directories(dir_ / "home" / "docs");
    testing::write_file(dir_ / "home" / "docs" / "a.txt", "");
    fs::create_directories(dir_ / "drive" / "top");
    fs::create_directories(dir_ / "idx");
    // Gives the index folder some content, by which the tests see whether a start kept the folder
    // or cleaned it.
    testing::write_file(dir_ / "idx" / "meta.json", "{}");
  }

  std::string drive_root() const { return (dir_ / "drive").string() + "/"; }
  std::vector<Drive> this_drive() const { return {Drive{drive_root(), DriveKind::Fixed}}; }

  // One start of the program with these drives. It replaces the drives of an earlier run, so that
  // run's threads must have been stopped first.
  void run(std::vector<Drive> drives) {
    // Kept: the index's refill walks them after the run.
    FakeDrives& fake_drives = drives_.emplace(std::move(drives));
    IndexingSetup setup{
        .store = store_,
        .index_dir = (dir_ / "idx").string(),
        .open_index = [this]() -> FileIndexSink& {
          // Hands out the fake whatever is in the index folder; the count shows that a start opens
          // the index once.
          ++index_opens_;
          EXPECT_TRUE(fs::exists(dir_ / "conf")) << "opened before the store";
          return sink_;
        },
        .end_bulk_indexing = [this] { bulk_ended_ = true; },
        .clock = clock_,
        .home = (dir_ / "home").string(),
        .exclusions = [this] {
          ++exclusion_reads_;
          return std::vector<std::string>{};
        },
        .drives = fake_drives,
        .journals = journals_,
        .watchers = watchers_,
        .metrics = metrics_,
        .start_thread =
            [this](std::string name, ThreadBody body) {
              // The watchers and journal readers may start only after the end of bulk indexing was
              // announced, so the order is checked at the moment a thread is asked for.
              EXPECT_TRUE(bulk_ended_) << name << " started during bulk indexing";
              started_.push_back(std::move(name));
              threads_.emplace_back(std::move(body));
            },
    };
    run_indexing(setup);
  }
  // Stops and joins the threads the driver started, so that none of them
  // logs into a case's log after the case.
  void stop_threads() {
    // Destroying a jthread asks it to stop and joins it, so after this line none of the bodies is
    // running. The names are cleared as well, so that the next case compares its own threads
    // alone.
    threads_.clear();
    started_.clear();
  }
  // Empty if the key is not in the store, which is how the tests see that a record was dropped.
  std::optional<std::string> stored(std::string_view key) { return *store_.get(key); }
  // A failed ASSERT leaves this helper, not the test that called it; the test goes on, marked as
  // failed.
  void store(std::string_view key, std::string_view value) { ASSERT_TRUE(store_.put(key, value).has_value()); }
  // A negative number gives a time in the future: -100 stores kNow + 100.
  void walked_seconds_ago(int64_t seconds) { store("last_index_ts", std::to_string(kNow - seconds)); }

  CollectedLog log_;
  testing::TempDir dir_;
  KvStore store_;
  RecordingSink sink_;
  common::FixedClock clock_{common::TimePoint(std::chrono::seconds(kNow))};
  std::optional<FakeDrives> drives_;
  platform::FakeChangeJournals journals_;
  platform::FakeFsWatchers watchers_;
  WalkMetrics metrics_;
  int index_opens_ = 0;
  int exclusion_reads_ = 0;
  bool bulk_ended_ = false;
  std::vector<std::string> started_;
  std::vector<std::jthread> threads_;  // last: stopped and joined before the fakes go
};

// With neither a version nor a walk time in the store, the start has to clean, walk home and
// drive, and then write both records.
TEST_F(LifeCycleTest, FirstStartInitialisesWalksAndWatches) {
  run(this_drive());
  EXPECT_EQ(life_cycle_lines(log_),
            (Lines{"housekeeping...", "no reindex sign", "init version 0.6.1", "need reindex: true",
                   "start walk home " + (dir_ / "home").string(), "walk exec done", "start fs watch",
                   "use watcher due to reindex"}));
  EXPECT_EQ(stored("version"), "0.6.1");
  EXPECT_EQ(stored("last_index_ts"), std::to_string(kNow));
  // The folder was removed and is not made again, because the index opened afterwards is a fake
  // that writes no files.
  EXPECT_FALSE(fs::exists(dir_ / "idx"));
  EXPECT_TRUE(sink_.wait_for(added("a.txt", (dir_ / "home" / "docs" / "a.txt").string(), false, "txt")));
  EXPECT_TRUE(sink_.wait_for(added("top", (dir_ / "drive" / "top").string(), true, "")));
  // A start that walked follows its drive with the file-system watcher and starts no journal
  // thread.
  EXPECT_EQ(started_, Lines{"fs-watch " + drive_root()});
  EXPECT_EQ(exclusion_reads_, 1);
  EXPECT_EQ(index_opens_, 1);
  EXPECT_EQ(metrics_.progress->load(), 100u);
  EXPECT_TRUE(metrics_.done->load());
}

// The version matches and the last walk is 60 seconds old, so nothing is cleaned or walked. Of the
// three drives the optical one is left out; the fixed and the removable one get a journal reader.
TEST_F(LifeCycleTest, ASecondStartWithinTheMonthReadsTheJournals) {
  store("version", "0.6.1");
  walked_seconds_ago(60);
  run({Drive{"C:/", DriveKind::Fixed}, Drive{"D:/", DriveKind::Optical}, Drive{"E:/", DriveKind::Removable}});
  EXPECT_EQ(life_cycle_lines(log_),
            (Lines{"housekeeping...", "no reindex sign", "no need to clean, current version:0.6.1",
                   "need reindex: false", "start fs watch", "try use usn", "start_usn_watch \\\\?\\C:",
                   "start_usn_watch \\\\?\\E:", "usn success"}));
  EXPECT_EQ(started_, (Lines{"usn C", "usn E"}));
  EXPECT_TRUE(fs::exists(dir_ / "idx" / "meta.json"));  // the cache is kept
  // No walk ran and the journals had nothing queued, so the index received nothing.
  EXPECT_TRUE(sink_.calls().empty());
  EXPECT_EQ(exclusion_reads_, 1);  // the journals leave out what the walk would
  EXPECT_EQ(index_opens_, 1);
  EXPECT_TRUE(bulk_ended_);
  EXPECT_EQ(metrics_.progress->load(), 100u);
}

// An index replaced by an empty one while the program runs (its records
// dropped, as the index does before it moves the damaged one aside) is
// walked again, whether this start walked or not.
TEST_F(LifeCycleTest, AnIndexReplacedWhileRunningIsWalkedAgain) {
  // The first round has a version but no walk time, so it walks. The second stores a walk time of
  // kNow - 60 while the clock already stands at kNow + 5, an age of 65 seconds, so it doesn't.
  for (const bool walked_at_start : {true, false}) {
    SCOPED_TRACE(walked_at_start ? "after a walk" : "without a walk");
    CollectedLog log;
    store("version", "0.6.1");
    if (!walked_at_start) walked_seconds_ago(60);
    // Without drives, home is the one folder to walk.
    run({});
    // The function that the run left with the sink for filling an index that was replaced by an
    // empty one; the test calls it in place of the index.
    const std::function<void()> refill = sink_.refill();
    ASSERT_TRUE(refill);
    const SinkCall home_file = added("a.txt", (dir_ / "home" / "docs" / "a.txt").string(), false, "txt");
    const auto home_file_adds = [&] { return std::ranges::count(sink_.calls(), home_file); };
    // The sink lives through both rounds, so the adds are compared with the number before the
    // refill and not with a fixed one.
    const auto adds_before = home_file_adds();
    // Drops the records first, as the index would. A record of a finished home walk left in the
    // store would keep home from being walked again.
    forget_index_content(store_);
    // Moves the time on, so that the walk time written by the refill differs from the one written
    // at the start.
    clock_.advance(std::chrono::seconds(5));
    refill();
    // The refill accounts for one walk; the other one in the first round is the walk of the start
    // itself.
    EXPECT_EQ(log.count("walk exec done"), walked_at_start ? 2u : 1u);
    EXPECT_EQ(home_file_adds(), adds_before + 1);
    // Read from the clock, because the advances add up over the rounds: kNow + 5 after the first,
    // kNow + 10 after the second.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch());
    EXPECT_EQ(stored("last_index_ts"), std::to_string(now.count()));
    EXPECT_EQ(metrics_.progress->load(), 100u);
    stop_threads();
  }
}

TEST_F(LifeCycleTest, TheAgeOfTheLastWalkDecides) {
  struct Case {
    const char* what;
    int64_t seconds_ago;
    bool walks;
  };
  // A month is 30 days of 86400 seconds, 2592000 in all. An age of exactly that much still counts
  // as recent; one second more walks again, and so does a time that lies ahead of the clock.
  for (const auto& c : {Case{"exactly a month", 2592000, false}, Case{"a second more", 2592001, true},
                        Case{"in the future", -100, true}}) {
    CollectedLog log;
    store("version", "0.6.1");
    walked_seconds_ago(c.seconds_ago);
    run(this_drive());
    EXPECT_EQ(log.count(std::string("need reindex: ") + (c.walks ? "true" : "false")), 1u) << c.what;
    EXPECT_EQ(log.count("walk exec done"), c.walks ? 1u : 0u) << c.what;
    // A walk writes the current time, and a start without one leaves the record alone: in the
    // first case it stays at 1700000000 - 2592000 = 1697408000.
    EXPECT_EQ(stored("last_index_ts"), std::to_string(c.walks ? kNow : kNow - c.seconds_ago)) << c.what;
    stop_threads();
  }
}

TEST_F(LifeCycleTest, AReindexSignOrAnotherVersionCleansEverything) {
  struct Case {
    const char* what;
    // Empty when no sign is stored, so that the version alone has to bring about the cleaning.
    std::optional<std::string> reindex;
    std::string version;
    // The beginning of the log only; what a start logs after these lines is cut off before the
    // comparison.
    Lines lines;
  };
  const std::vector<Case> cases{
      {"reindex sign", "1", "0.6.1", {"housekeeping...", "detect reindex sign", "need reindex: true"}},
      {"older version",
       std::nullopt,
       "0.5.9",
       {"housekeeping...", "no reindex sign", "clean old version cachedata", "need reindex: true"}},
  };
  for (const auto& c : cases) {
    CollectedLog log;
    // Made anew for each case, because the start in the case before removed it.
    fs::create_directories(dir_ / "idx");
    testing::write_file(dir_ / "idx" / "meta.json", "{}");
    if (c.reindex) store("reindex", *c.reindex);
    store("version", c.version);
    // Recent enough that the age alone would not cause a walk.
    walked_seconds_ago(60);
    // This journal position and the walk record below belong to the content of the old index. If
    // they outlived the cleaning, changes and folders would be passed over although the new index
    // lacks them.
    store("usn#next_usn#\\\\?\\C:", "4242");
    store("walk:stat:" + (dir_ / "home").string(), "1");
    run({});
    Lines lines = life_cycle_lines(log);
    // The smaller of the two sizes, since resize would otherwise fill a log that is too short with
    // empty lines.
    lines.resize(std::min(lines.size(), c.lines.size()));
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "idx")) << c.what;
    // The sign is used up by the start that acted on it; if it stayed, the next start would clean
    // and walk again.
    EXPECT_FALSE(stored("reindex")) << c.what;
    EXPECT_FALSE(stored("usn#next_usn#\\\\?\\C:")) << c.what;
    EXPECT_EQ(stored("version"), "0.6.1") << c.what;
    EXPECT_EQ(stored("last_index_ts"), std::to_string(kNow)) << c.what;
    // The home walk's record was gone, so home was walked again.
    EXPECT_EQ(log.count("start travel " + (dir_ / "home").string()), 1u) << c.what;
    stop_threads();
  }
}

// Only a drive reached by its letter can keep a journal; the drives of Linux
// are watched at once, with one line that says so.
TEST_F(LifeCycleTest, WithoutAnOpenJournalTheWatchersTakeOver) {
  struct Case {
    const char* what;
    std::vector<Drive> drives;
    // Names of the threads in the order they are started. With a journal that fails to open, the
    // reader comes first and the watcher of the same drive after it.
    Lines starts;
    Lines lines;
  };
  const std::vector<Case> cases{
      {"journal cannot be opened",
       {Drive{"C:/", DriveKind::Fixed}},
       {"usn C", "fs-watch C:/"},
       {"start fs watch", "try use usn", "start_usn_watch \\\\?\\C:", "usn err, use watch"}},
      {"drives mounted at folders",
       {Drive{"/", DriveKind::Fixed}, Drive{"/media/usb/", DriveKind::Removable}},
       {"fs-watch /", "fs-watch /media/usb/"},
       {"start fs watch", "no drive keeps a change journal here; watching the drives for changes"}},
      {"no drive at all", {}, {}, {"start fs watch", "no drive keeps a change journal here; watching the drives for changes"}},
  };
  for (const auto& c : cases) {
    CollectedLog log;
    store("version", "0.6.1");
    walked_seconds_ago(60);
    // Makes the opening of the journal fail; the cases whose drives have no letter don't get as
    // far as opening one.
    journals_.script_opens({common::IoError(common::IoErrorKind::Unsupported, "no journal")});
    run(c.drives);
    Lines lines = life_cycle_lines(log);
    // Drops the lines before the watching starts. If that line is missing, find gives the end,
    // everything is erased and the comparison fails.
    lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "start fs watch"));
    EXPECT_EQ(lines, c.lines) << c.what;
    // Read right after run() without waiting, so the choice between journal and watcher must be
    // settled before run_indexing returns.
    EXPECT_EQ(started_, c.starts) << c.what;
    stop_threads();
  }
}

TEST_F(LifeCycleTest, ALastWalkTimeThatIsNoNumberWalksAgain) {
  store("version", "0.6.1");
  // A value that can't be read as a time counts as no usable walk time: it is logged with its
  // text, and the walk then overwrites it.
  store("last_index_ts", "yesterday");
  run(this_drive());
  EXPECT_EQ(log_.count("the end of the last walk is not a time: yesterday"), 1u);
  EXPECT_EQ(log_.count("need reindex: true"), 1u);
  EXPECT_EQ(stored("last_index_ts"), std::to_string(kNow));
}

// Starts of the program over a real file index, a real key-value store and
// a real walk of a home folder and one drive in a temp folder; each start
// opens the index as the program does, runs the life cycle and closes it.
class LifeCycleOverTheIndexTest : public ::testing::Test {
 protected:
  // The index folder is not made here, so that a first start begins without one. The files lie in
  // home and on the drive, which shows later that both were walked.
  LifeCycleOverTheIndexTest() : store_(std::move(*KvStore::open((dir_ / "conf").string()))) {
    fs::create_directories(dir_ / "home" / "docs");
    testing::write_file(dir_ / "home" / "docs" / "a.txt", "");
    testing::write_file(dir_ / "home" / "b.md", "");
    fs::create_directories(dir_ / "drive" / "top");
    testing::write_file(dir_ / "drive" / "top" / "c.txt", "");
  }

  fs::path index_dir() const { return dir_ / "idx"; }

  // What the index holds at the end of the start.
  std::multiset<std::string> start() {
    FakeDrives drives({Drive{(dir_ / "drive").string() + "/", DriveKind::Fixed}});
    WalkMetrics metrics;
    // The index gets the address of this flag, so the flag is declared before it and outlives it.
    // It is true while the index opens and turns false when bulk indexing ends.
    std::atomic<bool> bulk{true};
    std::unique_ptr<FileIndexStore> index;
    std::vector<std::jthread> threads;
    IndexingSetup setup{
        .store = store_,
        .index_dir = index_dir().string(),
        .open_index = [&]() -> FileIndexSink& {
          // Opening may find the index damaged and set it aside; forget_content then drops the
          // records of the earlier walks, so that this same start sees that it has to walk.
          auto opened = FileIndexStore::open({.folder = index_dir().string(),
                                              .forget_content = [this] { forget_index_content(store_); },
                                              .num_threads = 1,
                                              .memory_budget = 10'000'000,
                                              .commit_thread = false,
                                              .bulk = &bulk});
          // An ASSERT can't be used in a function that returns a value, so the failure leaves as
          // an exception, which the test framework reports.
          if (!opened) throw std::runtime_error(opened.error());
          // The index is owned by start() and not by the life cycle, which works with the
          // reference; it has to live until its paths are read below.
          index = std::move(*opened);
          return *index;
        },
        .end_bulk_indexing = [&] { bulk = false; },
        .clock = clock_,
        .home = (dir_ / "home").string(),
        .exclusions = [] { return std::vector<std::string>{}; },
        .drives = drives,
        .journals = journals_,
        .watchers = watchers_,
        .metrics = metrics,
        .start_thread = [&](std::string, ThreadBody body) { threads.emplace_back(std::move(body)); },
    };
    run_indexing(setup);
    // Joins the watcher threads before the paths are read, so that none of them changes the index
    // meanwhile. The index itself closes when start() returns, which lets the next start open the
    // same folder.
    threads.clear();
    return stored_paths(*index);
  }

  testing::TempDir dir_;
  KvStore store_;
  // Not advanced between starts, so a second start finds a walk of age 0 and has no reason to
  // walk.
  common::FixedClock clock_{common::TimePoint(std::chrono::seconds(kNow))};
  std::optional<FakeDrives> drives_;
  platform::FakeChangeJournals journals_;
  platform::FakeFsWatchers watchers_;
};

TEST_F(LifeCycleOverTheIndexTest, AnIndexSetAsideIsFilledAgainInTheSameStart) {
  struct Case {
    const char* what;
    // Called between two starts, when the index is closed and its files can be changed.
    std::function<void(const fs::path& index)> damage;
  };
  const Case cases[] = {
      {"meta file deleted", [](const fs::path& index) { fs::remove(index / "meta.json"); }},
      {"managed-files list cut short", [](const fs::path& index) { testing::write_file(index / ".managed.json", "["); }},
      {"an index of other fields",
       [](const fs::path& index) {
         fs::remove_all(index);
         fs::create_directories(index);
         // Builds an index that is complete in itself but has one text field of another name, so
         // the fields are at odds with the program, not the state of the files.
         korvane::SchemaBuilder builder;
         builder.add_text_field("title", korvane::TextOptions{});
         ASSERT_TRUE(korvane::IndexBuilder().schema(std::move(builder).build()).create_in_dir(index).has_value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Folder and store are emptied together: walk records without their index would describe
    // content that is gone.
    fs::remove_all(index_dir());
    ASSERT_TRUE(store_.clear().has_value());
    const std::multiset<std::string> filled = start();
    // The later comparisons are against this first result, so it must hold a file of home and one
    // of the drive; two empty results would be equal as well.
    ASSERT_TRUE(filled.contains((dir_ / "home" / "docs" / "a.txt").string()));
    ASSERT_TRUE(filled.contains((dir_ / "drive" / "top" / "c.txt").string()));
    EXPECT_EQ(start(), filled) << "a start within the month keeps the index as it is";

    c.damage(index_dir());
    CollectedLog log;
    // The same paths and the same number of each, since multisets are compared: a file added twice
    // by the refill would show.
    EXPECT_EQ(start(), filled);
    size_t set_aside = 0;
    // Adds 1 for a line that holds the text and 0 for another.
    for (const std::string& line : log.lines()) set_aside += line.find("; kept it as ") != std::string::npos;
    EXPECT_EQ(set_aside, 1u);
    // The start before left a matching version and a recent walk time, so a walk is decided on
    // only if the records were dropped while the index was opened, before the age was looked at.
    EXPECT_EQ(log.count("need reindex: true"), 1u);
    EXPECT_EQ(*store_.get("version"), "0.6.1");
    EXPECT_EQ(*store_.get("last_index_ts"), std::to_string(kNow));
  }
}

}  // namespace
}  // namespace quelto::files
