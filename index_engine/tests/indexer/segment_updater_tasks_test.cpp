/*
 * Runs the updater's tasks against an index on disk: adding segments, committing, applying
 * deletes, collecting files no longer needed and recording merge candidates. The blocking calls
 * return the task's own result, so a test can check the updater and the directory right after each
 * one. Adding a segment changes only the updater's memory; a commit writes the metas, applies the
 * queued deletes and removes stale files. Most checks therefore follow a commit and read the meta
 * file back.
 */
#include "index_engine/indexer/segment_updater_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>

#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;

std::vector<FixtureDoc> docs(size_t n, std::string_view tag = "kept") {
  return std::vector<FixtureDoc>(n, FixtureDoc{"title", std::string(tag), ""});
}

class UpdaterTasksTest : public ::testing::Test {
 protected:
  std::shared_ptr<SegmentUpdater> make_updater() {
    // The updater gets its cursor on the delete queue here, so a test that deletes makes the
    // updater before it pushes the operations.
    auto updater = SegmentUpdater::create(fixture_.index(), Stamper(0), queue_.cursor());
    EXPECT_TRUE(updater.has_value());
    return std::move(*updater);
  }
  // Loads the metas from the directory again, so the tests compare what was written and not what
  // the updater holds in memory.
  IndexMeta saved() const { return load_metas(fixture_.index().directory(), fixture_.index().inventory()).value(); }
  bool on_disk(const std::string& name) const { return std::filesystem::exists(fixture_.dir() / name); }

  IndexFixture fixture_;
  DeleteQueue queue_;
};

TEST_F(UpdaterTasksTest, CommitNamesAddedSegmentsAndTheOpstamp) {
  auto updater = make_updater();
  ASSERT_TRUE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(3)), queue_.cursor())));
  // The segment is registered but uncommitted, so the saved metas do not name it yet.
  EXPECT_TRUE(saved().segments.empty());
  ASSERT_TRUE(schedule_commit_blocking(updater, 7, std::nullopt));
  const IndexMeta meta = saved();
  ASSERT_EQ(meta.segments.size(), 1U);
  EXPECT_EQ(meta.segments[0].max_doc(), 3U);
  EXPECT_EQ(meta.opstamp, 7U);
  EXPECT_EQ(updater->load_meta()->opstamp, 7U);
  // A commit with nothing new still moves the opstamp.
  ASSERT_TRUE(schedule_commit_blocking(updater, 9, std::nullopt));
  EXPECT_EQ(saved().opstamp, 9U);
  EXPECT_EQ(saved().segments.size(), 1U);
}

TEST_F(UpdaterTasksTest, SegmentsFromTwoThreadsBothArrive) {
  auto updater = make_updater();
  const SegmentMeta a = fixture_.write_segment(docs(1));
  const SegmentMeta b = fixture_.write_segment(docs(2));
  // Holds each thread until both have arrived, so that the two calls are made as close together as
  // possible. The segments were written beforehand to keep that work out of the contest.
  std::latch start(2);
  std::vector<bool> ok(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      ok[i] = schedule_add_segment_blocking(updater, SegmentEntry(i == 0 ? a : b, queue_.cursor())).has_value();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(updater->segment_manager().segment_entries().size(), 2U);
}

TEST_F(UpdaterTasksTest, KilledUpdaterRefusesTasksAndKeepsTheMetaFile) {
  auto updater = make_updater();
  updater->kill();
  const Result<void> commit = schedule_commit_blocking(updater, 3, std::nullopt);
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().kind(), ErrorKind::SystemError);
  EXPECT_EQ(commit.error().text(), "Segment updater killed");
  EXPECT_FALSE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(1)), queue_.cursor())));
  // Still the opstamp from before the kill: the refused commit at 3 wrote nothing.
  EXPECT_EQ(saved().opstamp, 0U);
}

TEST_F(UpdaterTasksTest, ThrowingTaskAnswersTheFixedTextAndTheUpdaterLivesOn) {
  auto updater = make_updater();
  // The exception does not reach the caller; it turns into an error with a fixed text, and
  // "broken" is lost. The commit that follows shows that later tasks still run.
  const Result<void> lost = run_updater_task(updater, [](SegmentUpdater&) -> Result<void> {
    throw std::runtime_error("broken");
  });
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().text(), kUpdaterTaskLost);
  EXPECT_TRUE(schedule_commit_blocking(updater, 1, std::nullopt));
}

TEST_F(UpdaterTasksTest, CommitAppliesDeletesAndGcDropsTheOldDeleteFile) {
  const SegmentMeta meta = fixture_.write_segment({{"a", "gone", ""}, {"b", "kept", ""}, {"c", "also", ""}});
  fixture_.commit({meta}, 1);
  auto updater = make_updater();
  // The delete has opstamp 2 and the commit 3, so the commit covers it. One of the three documents
  // matches, which gives a delete record of one document at opstamp 3 and a file with that 3 in
  // its name.
  queue_.push(DeleteOperation{2, Term::from_field_text(fixture_.tag(), "gone")});
  ASSERT_TRUE(schedule_commit_blocking(updater, 3, std::nullopt));
  const std::string id = meta.id().uuid_string();
  EXPECT_EQ(saved().segments.at(0).deletes(), (DeleteMeta{1, 3}));
  EXPECT_TRUE(on_disk(id + ".3.del"));

  // A second round writes a new delete file at opstamp 5. The metas no longer refer to the one at
  // 3, so the same commit clears it away.
  queue_.push(DeleteOperation{4, Term::from_field_text(fixture_.tag(), "also")});
  ASSERT_TRUE(schedule_commit_blocking(updater, 5, std::nullopt));
  EXPECT_TRUE(on_disk(id + ".5.del"));
  EXPECT_FALSE(on_disk(id + ".3.del"));
}

TEST_F(UpdaterTasksTest, GcKeepsFilesOfASegmentStillBeingWritten) {
  auto updater = make_updater();
  // The segment is never handed to the updater, so no saved meta names it. Only this live meta,
  // tracked by the inventory, keeps its files from being collected.
  std::optional<SegmentMeta> writing = fixture_.write_segment(docs(2));
  const std::string postings = writing->relative_path(SegmentComponent::Postings);
  ASSERT_TRUE(schedule_commit_blocking(updater, 1, std::nullopt));
  EXPECT_TRUE(on_disk(postings));
  // With the last meta of the segment gone, the next commit finds the postings unused and deletes
  // them. The path was copied earlier because it can't be asked for after this.
  writing.reset();
  ASSERT_TRUE(schedule_commit_blocking(updater, 2, std::nullopt));
  EXPECT_FALSE(on_disk(postings));
}

TEST_F(UpdaterTasksTest, MergeCandidatesAreRecordedOnceALevelFills) {
  auto updater = make_updater();
  // Seven segments of one document are one short of a full level, so no candidate is recorded; the
  // eighth fills it, and the single candidate names all eight.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(1)), queue_.cursor())));
  }
  EXPECT_TRUE(updater->recorded_merge_candidates().empty());
  ASSERT_TRUE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(1)), queue_.cursor())));
  const std::vector<MergeCandidate> candidates = updater->recorded_merge_candidates();
  ASSERT_EQ(candidates.size(), 1U);
  EXPECT_EQ(candidates[0].segment_ids.size(), 8U);
  // Nothing was merged: all eight are still there.
  EXPECT_EQ(updater->segment_manager().segment_entries().size(), 8U);
}

}  // namespace
}  // namespace korvane
