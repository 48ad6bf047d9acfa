// A real file index damaged while it is in use: the damage met by a search
// or a merge, or found by the check of the files that runs meanwhile, has
// the index set aside once, a new one takes its place and is filled again,
// and searches answer from it. And what the first walk leaves is merged
// once the index is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/files/file_index_audit.h"
#include "src/files/file_index_search.h"
#include "src/files/file_index_store.h"
#include "src/tests/files/file_index_fixture.h"
#include "src/tests/support/collected_log.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the sanitizers on a loaded machine.
constexpr auto kDeadline = 2min;

size_t segments_of(const FileIndexStore& store) { return store.searcher()->segment_readers().size(); }

class FileIndexHealing : public FileIndexFixture {
 protected:
  FileIndexHealing() : folder_(dir_ / "idx"), refilled_file_(dir_ / "refilled.txt") {
    testing::write_file(refilled_file_, "");
  }

  // One indexing thread, and commits only when the test makes them.
  FileIndexOptions single_thread() {
    FileIndexOptions single = options(folder_);
    single.num_threads = 1;
    single.commit_thread = false;
    return single;
  }

  // Adds `files` names below "/old" (that exist nowhere) and commits them.
  static void add_old_files(FileIndexStore& store, int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string name = "notes" + std::to_string(i) + ".txt";
      store.add_file_doc(name, "/old/" + name, false, "txt");
    }
    store.commit_index();
  }

  // The store with the test's own records of what the index held, and a
  // refill that adds the one file the test made and says when it is done.
  std::unique_ptr<FileIndexStore> open_healing_store(FileIndexOptions healing) {
    healing.forget_content = [this] { ++forgotten_; };
    auto store = open_store(std::move(healing));
    store->when_replaced([this, s = store.get()] {
      s->add_file_doc("refilled.txt", refilled_file_.string(), false, "txt");
      s->commit_index();
      refilled_.set_value();
    });
    return store;
  }

  // Waits for the refill of a replaced index, then expects the damaged one
  // set aside once, with its damaged file and one log note saying why, and
  // searches answering from the new one, which holds what the refill added
  // only.
  void expect_replaced_once(FileIndexStore& store, const testing::CollectedLog& log, const fs::path& damaged,
                            const std::string& why) {
    ASSERT_EQ(refilled_.get_future().wait_for(kDeadline), std::future_status::ready) << "no refill";
    EXPECT_EQ(forgotten_, 1);
    const std::vector<fs::path> aside = set_aside_in(dir_.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(aside[0] / damaged.filename())) << damaged;
    const std::vector<std::string> notes = replacement_notes(log);
    ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(notes[0].starts_with("the file index in " + folder_.string() + " is damaged (")) << notes[0];
    EXPECT_NE(notes[0].find(why), std::string::npos) << notes[0];
    EXPECT_TRUE(notes[0].ends_with("; kept it as " + aside[0].string() + " and started a new index")) << notes[0];
    EXPECT_EQ(store.paths_below("/"), std::vector<std::string>{refilled_file_.string()});
    const auto found = search_files(store, "refilled", 10, std::nullopt, std::nullopt);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->file_view.size(), 1u);
    EXPECT_EQ(found->file_view[0].abs_path, refilled_file_.string());
  }

  fs::path folder_;
  fs::path refilled_file_;
  int forgotten_ = 0;
  std::promise<void> refilled_;
};

// A stored path that no longer decodes fails the search that reads it: the
// commit thread sets the index aside at once, however many searches met the
// damage meanwhile.
TEST_F(FileIndexHealing, DamageMetByASearchReplacesTheIndexOnce) {
  {
    auto store = open_store(single_thread());
    add_old_files(*store, 0, 200);
  }
  testing::CollectedLog log;
  auto store = open_healing_store(options(folder_));
  const fs::path damaged = only_file_with(folder_, ".store");
  flip_body_byte(damaged);
  for (int i = 0; i < 2; ++i) {
    const auto found = search_files(*store, "notes", 100, std::nullopt, std::nullopt);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("cannot read a stored file path: ")) << found.error();
  }
  ASSERT_NO_FATAL_FAILURE(expect_replaced_once(*store, log, damaged, "lz4 block is malformed"));
}

// A merge copies its segments' files: a damaged one is found before the
// merge starts, instead of the merge failing after every commit.
TEST_F(FileIndexHealing, DamageMetByAMergeReplacesTheIndex) {
  testing::CollectedLog log;
  auto store = open_healing_store(single_thread());
  // Seven small segments of one level; the eighth makes the merge policy
  // propose merging them.
  for (int i = 0; i < 7; ++i) add_old_files(*store, i, i + 1);
  ASSERT_EQ(segments_of(*store), 7u);
  fs::path damaged;
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().extension() == ".idx") damaged = entry.path();
  flip_body_byte(damaged);
  add_old_files(*store, 7, 8);
  store->wait_for_merges();
  // The next commit replaces the index, as the commit thread would.
  store->commit_index();
  ASSERT_NO_FATAL_FAILURE(expect_replaced_once(*store, log, damaged, "Data corrupted"));
  EXPECT_NE(replacement_notes(log)[0].find(damaged.filename().string()), std::string::npos);
}

// Every kind of engine error against what a damaged file can make of it in
// a search, a commit or a merge: a decoder, a checksum or a footer refusing
// the bytes, a segment file missing or of another format are damage; the
// system failing to read or write (a full disk, a permission, a lock, a
// thread) and a caller's mistakes are not.
TEST(IsDamage, TellsTheEngineErrorsADamagedFileCausesFromTheOthers) {
  using korvane::EngineError;
  using korvane::IoError;
  using korvane::IoErrorKind;
  const fs::path file = "/idx/a.idx";
  struct Case {
    const char* what;
    EngineError error;
    bool damage;
  };
  const Case cases[] = {
      {"a checksum or a decoder", korvane::DataCorruption{file, "the file's content does not match"}, true},
      {"a stored document no block holds",
       korvane::DataCorruption::comment_only("doc store skip index finds no block for doc 4 of 6"), true},
      {"another format", korvane::Incompatibility(korvane::Incompatibility::IndexMismatch{}), true},
      {"a segment file missing", korvane::OpenReadError(korvane::OpenReadError::FileDoesNotExist{file}), true},
      {"a footer cut short",
       korvane::OpenReadError(korvane::OpenReadError::IoError{IoError(IoErrorKind::UnexpectedEof, "short"), file}),
       true},
      {"a footer refused",
       korvane::OpenReadError(korvane::OpenReadError::IoError{IoError(IoErrorKind::InvalidData, "bad"), file}), true},
      {"a file that cannot be opened",
       korvane::OpenReadError(korvane::OpenReadError::IoError{IoError(IoErrorKind::PermissionDenied, "no"), file}),
       false},
      {"a block that does not decompress", IoError(IoErrorKind::InvalidData, "lz4 block is malformed"), true},
      {"bytes that end early", IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"), true},
      {"a full disk", IoError(IoErrorKind::StorageFull, "No space left on device"), false},
      {"a permission", IoError(IoErrorKind::PermissionDenied, "Permission denied"), false},
      {"a folder missing", korvane::OpenDirectoryError(korvane::OpenDirectoryError::DoesNotExist{"/idx"}), false},
      {"a file that cannot be written",
       korvane::OpenWriteError(korvane::OpenWriteError::IoError{IoError(IoErrorKind::StorageFull, "full"), file}),
       false},
      {"an index already there", EngineError::index_already_exists(), false},
      {"a lock held", EngineError::lock_failure(korvane::LockAcquireError::LockBusy{}), false},
      {"a poisoned lock", EngineError::poisoned(), false},
      {"a field unknown", EngineError::field_not_found("nope"), false},
      {"a document past the segment", EngineError::invalid_argument("Failed to lookup Doc #7."), false},
      {"a worker gone", EngineError::error_in_thread("Any { .. }"), false},
      {"a builder unfinished", EngineError::index_builder_missing_argument("schema"), false},
      {"a field not indexed", EngineError::schema_error("Field \"name\" is not indexed."), false},
      {"a thread not started", EngineError::system_error("Failed to spawn segment updater thread"), false},
  };
  std::set<korvane::ErrorKind> kinds;
  for (const Case& c : cases) {
    EXPECT_EQ(is_damage(c.error), c.damage) << c.what << ": " << c.error.display();
    kinds.insert(c.error.kind());
  }
  EXPECT_EQ(kinds.size(), 15u) << "every kind of engine error";
}

// Damage that no search meets as an error (a field's token count, which
// only weighs scores) is found by the check of the files that runs while
// the index is in use, and the index is set aside as at the start.
TEST_F(FileIndexHealing, DamageNoSearchMeetsIsFoundByTheCheckWhileTheIndexIsInUse) {
  {
    auto store = open_store(single_thread());
    add_old_files(*store, 0, 200);
  }
  testing::CollectedLog log;
  FileIndexOptions checked = options(folder_);
  checked.check_period = 5ms;
  auto store = open_healing_store(checked);
  const fs::path damaged = only_file_with(folder_, ".idx");
  change_first_byte(damaged);
  const auto found = search_files(*store, "notes", 100, std::nullopt, std::nullopt);
  ASSERT_TRUE(found) << found.error();
  ASSERT_NO_FATAL_FAILURE(
      expect_replaced_once(*store, log, damaged, "the file's content does not match the checksum in its footer"));
  EXPECT_NE(replacement_notes(log)[0].find(damaged.filename().string()), std::string::npos);
}

// A segment is read again by the check no sooner than a period after it
// was last known good: when the index opened, when this run wrote it (first
// seen), or when a check found it sound. One the index no longer lists is
// forgotten.
TEST(SegmentCheckSchedule, ASegmentIsDueAPeriodAfterItWasLastKnownGood) {
  using Clock = SegmentCheckSchedule::Clock;
  testing::TempDir dir;
  const korvane::Index index = korvane::IndexBuilder().schema(file_index_schema()).create_in_dir(dir.path()).value();
  const korvane::SegmentMeta opened = index.new_segment().meta();
  const korvane::SegmentMeta written = index.new_segment().meta();
  const auto ids = [](const std::vector<korvane::SegmentMeta>& metas) {
    std::vector<korvane::SegmentId> out;
    for (const korvane::SegmentMeta& meta : metas) out.push_back(meta.id());
    return out;
  };
  using Ids = std::vector<korvane::SegmentId>;
  const Clock::time_point start = Clock::now();
  SegmentCheckSchedule schedule(10min);
  EXPECT_EQ(ids(schedule.due({opened}, start)), Ids{});
  EXPECT_EQ(schedule.next_due(start), start + 10min);
  EXPECT_EQ(ids(schedule.due({opened, written}, start + 4min)), Ids{});
  EXPECT_EQ(schedule.next_due(start + 4min), start + 10min);
  EXPECT_EQ(ids(schedule.due({opened, written}, start + 10min)), Ids{opened.id()});
  schedule.checked(opened.id(), start + 10min);
  EXPECT_EQ(schedule.next_due(start + 10min), start + 14min);
  EXPECT_EQ(ids(schedule.due({opened, written}, start + 20min)), (Ids{written.id(), opened.id()}));
  // Forgotten once not listed: listed again, it is new.
  EXPECT_EQ(ids(schedule.due({written}, start + 21min)), Ids{written.id()});
  EXPECT_EQ(ids(schedule.due({opened, written}, start + 22min)), Ids{written.id()});
  schedule.clear();
  EXPECT_EQ(ids(schedule.due({opened, written}, start + 40min)), Ids{});
}

// The first walk's commits leave a few segments of unequal sizes, which the
// merge policy never merges; once the walk has ended and a commit period
// passed without a change, they are merged into one.
TEST_F(FileIndexHealing, WhatTheFirstWalkLeftIsMergedOnceTheIndexIsIdle) {
  struct Case {
    const char* what;
    bool walked;     // the documents came while bulk indexing
    bool changed;    // a change came after the walk
    size_t merged;   // segments after the first idle period
  };
  const Case cases[] = {
      {"after a walk", true, false, 1},
      {"a change first", true, true, 1},
      {"no walk in this run", false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    folder_ = dir / "idx";
    bulk_ = c.walked;
    auto store = open_store(single_thread());
    add_old_files(*store, 0, 100);
    add_old_files(*store, 100, 150);
    add_old_files(*store, 150, 160);
    ASSERT_EQ(segments_of(*store), 3u);
    bulk_ = false;
    if (c.changed) {
      store->add_file_doc("late.txt", "/old/late.txt", false, "txt");
      EXPECT_TRUE(store->commit_if_changed());
      store->wait_for_merges();
      EXPECT_EQ(segments_of(*store), 4u) << "nothing merged while files change";
    }
    EXPECT_FALSE(store->commit_if_changed());
    store->wait_for_merges();
    store->commit_index();
    EXPECT_EQ(segments_of(*store), c.merged);
    EXPECT_EQ(live_docs(*store), c.changed ? 161u : 160u);
    EXPECT_EQ(store->paths_below("/old").size(), live_docs(*store));
    // Merged once: a later idle period leaves the index as it is.
    const std::string meta = testing::read_file(folder_ / "meta.json");
    EXPECT_FALSE(store->commit_if_changed());
    store->wait_for_merges();
    EXPECT_EQ(testing::read_file(folder_ / "meta.json"), meta);
  }
}

}  // namespace
}  // namespace quelto::files
