/*
 * Tests SegmentUpdater against an index in a directory, first by calling it directly and then
 * through the tasks that run on its updater thread. Tests write segments with the index fixture,
 * register or commit them as entries that hold a cursor into one delete queue, and compare the
 * updater's own view with a fresh load of the saved metas or with the files in the directory.
 * Files live as long as something holds their segment's meta, so some tests drop a meta between
 * two checks. A delete has to be pushed before the commit or purge that is to apply it.
 */
#include "index_engine/indexer/segment_updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/thread.h"
#include "index_engine/indexer/log_merge_policy.h"
#include "index_engine/indexer/segment_updater_tasks.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;

std::vector<FixtureDoc> docs(size_t n, std::string_view tag = "kept") {
  return std::vector<FixtureDoc>(n, FixtureDoc{"title", std::string(tag), ""});
}

// Returns the whole text, so that two readings can be compared for any change. A file that can't
// be opened gives an empty string and no error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class SegmentUpdaterTest : public ::testing::Test {
 protected:
  // The updater starts from what the index has committed at this moment, so a test that needs
  // segments there calls fixture_.commit first. Deletes pushed after this call lie ahead of the
  // cursor passed in here.
  std::shared_ptr<SegmentUpdater> make_updater() {
    auto updater = SegmentUpdater::create(fixture_.index(), Stamper(0), queue_.cursor());
    EXPECT_TRUE(updater.has_value());
    return std::move(*updater);
  }
  // Sizes come in the order of the saved metas and are not sorted here, so a test can check that
  // order.
  std::vector<uint32_t> saved_sizes() const {
    std::vector<uint32_t> sizes;
    const IndexMeta saved = load_metas(fixture_.index().directory(), fixture_.index().inventory()).value();
    for (const SegmentMeta& meta : saved.segments) {
      sizes.push_back(meta.max_doc());
    }
    return sizes;
  }

  IndexFixture fixture_;
  DeleteQueue queue_;
};

TEST_F(SegmentUpdaterTest, StartsFromTheCommittedSegmentsWithTheDefaultPolicy) {
  const SegmentMeta one = fixture_.write_segment(docs(1));
  const SegmentMeta two = fixture_.write_segment(docs(2));
  fixture_.commit({one, two}, 4);
  auto updater = make_updater();
  // The 4 comes from the commit above; the Stamper given to the updater starts at 0.
  EXPECT_EQ(updater->load_meta()->opstamp, 4U);
  EXPECT_EQ(updater->segment_manager().segment_entries().size(), 2U);
  EXPECT_EQ(updater->merge_policy()->debug(), LogMergePolicy().debug());
  EXPECT_FALSE(updater->is_killed());
}

TEST_F(SegmentUpdaterTest, SavesCommittedSegmentsLargestFirst) {
  const std::vector<SegmentMeta> metas = {fixture_.write_segment(docs(1)), fixture_.write_segment(docs(3)),
                                          fixture_.write_segment(docs(2)), fixture_.write_segment(docs(2, "other"))};
  auto updater = make_updater();
  std::vector<SegmentEntry> entries;
  for (const SegmentMeta& meta : metas) entries.emplace_back(meta, queue_.cursor());
  updater->segment_manager().commit(std::move(entries));
  // The order in which the manager lists the two equal segments.
  std::vector<SegmentId> equal_order;
  for (const SegmentMeta& meta : updater->segment_manager().committed_segment_metas()) {
    if (meta.max_doc() == 2) equal_order.push_back(meta.id());
  }

  ASSERT_TRUE(updater->save_metas(9, "payload").has_value());
  EXPECT_EQ(saved_sizes(), (std::vector<uint32_t>{3, 2, 2, 1}));
  const IndexMeta saved = *load_metas(fixture_.index().directory(), fixture_.index().inventory());
  // Sorting by size must not swap equal segments: slots 1 and 2 hold the two of size 2, in the
  // manager's order.
  EXPECT_EQ(saved.segments[1].id(), equal_order[0]);
  EXPECT_EQ(saved.segments[2].id(), equal_order[1]);
  EXPECT_EQ(saved.opstamp, 9U);
  EXPECT_EQ(saved.payload, std::optional<std::string>("payload"));
  EXPECT_EQ(updater->load_meta()->opstamp, 9U);
  EXPECT_EQ(updater->load_meta()->segments.size(), 4U);
}

TEST_F(SegmentUpdaterTest, SavingAfterKillLeavesTheMetaFileAlone) {
  auto updater = make_updater();
  const std::filesystem::path meta_file = fixture_.dir() / "meta.json";
  const std::string before = read_file(meta_file);
  // With this segment committed, a save that went through would change the file's text.
  updater->segment_manager().commit({SegmentEntry(fixture_.write_segment(docs(2)), queue_.cursor())});
  updater->kill();
  EXPECT_TRUE(updater->is_killed());
  // A killed updater reports success and skips the write, so a caller can't tell from the result
  // alone that nothing was saved.
  ASSERT_TRUE(updater->save_metas(5, std::nullopt).has_value());
  EXPECT_EQ(read_file(meta_file), before);
  EXPECT_EQ(updater->load_meta()->opstamp, 0U);
}

TEST_F(SegmentUpdaterTest, LivingFilesAreThoseOfHeldMetasAndTheMetaFile) {
  auto updater = make_updater();
  EXPECT_EQ(updater->list_files(), std::unordered_set<std::string>{"meta.json"});

  const SegmentMeta uncommitted = fixture_.write_segment(docs(1));
  updater->segment_manager().add_segment(SegmentEntry(uncommitted, queue_.cursor()));
  // The updater is never told of this segment. Its files count as living just because this meta
  // exists, and the optional lets the test end that.
  std::optional<SegmentMeta> in_merge = fixture_.write_segment(docs(1));
  const std::unordered_set<std::string> living = updater->list_files();
  // The cast is needed because a braced list must have one element type, and the two addresses
  // differ in const.
  for (const SegmentMeta* meta : {&uncommitted, static_cast<const SegmentMeta*>(&*in_merge)}) {
    for (const std::string& file : meta->list_files()) EXPECT_TRUE(living.contains(file)) << file;
  }
  EXPECT_TRUE(living.contains("meta.json"));

  const std::string gone = in_merge->relative_path(SegmentComponent::Postings);
  in_merge.reset();
  EXPECT_FALSE(updater->list_files().contains(gone));
}

TEST_F(SegmentUpdaterTest, PurgeDeletesWorksOnCopies) {
  const SegmentMeta meta = fixture_.write_segment({{"a", "gone", ""}, {"b", "kept", ""}});
  fixture_.commit({meta}, 1);
  auto updater = make_updater();
  // The delete has opstamp 2 and so lies within the purge up to 3.
  queue_.push(DeleteOperation{2, Term::from_field_text(fixture_.tag(), "gone")});
  const Result<std::vector<SegmentEntry>> purged = updater->purge_deletes(3);
  ASSERT_TRUE(purged.has_value());
  ASSERT_EQ(purged->size(), 1U);
  // One document is deleted, and the delete meta carries the purge's target opstamp 3, not the 2
  // of the delete itself.
  EXPECT_EQ((*purged)[0].meta.deletes(), (DeleteMeta{1, 3}));
  // The registered entry still has its old meta and its cursor before the
  // delete.
  SegmentEntry registered = updater->segment_manager().segment_entries()[0];
  EXPECT_FALSE(registered.meta.has_deletes());
  ASSERT_NE(registered.delete_cursor.get(), nullptr);
  EXPECT_EQ(registered.delete_cursor.get()->opstamp, 2U);
}

TEST_F(SegmentUpdaterTest, PoolThreadsAreNamed) {
  auto updater = make_updater();
  std::mutex mutex;
  std::vector<std::string> names;
  // Each merge task holds its thread until all four have started, so every
  // merge thread runs one.
  std::latch merges_started(4);
  std::latch done(5);
  auto record = [&] {
    std::lock_guard lock(mutex);
    names.push_back(quelto::common::current_thread_name());
  };
  updater->updater_pool().submit([&] {
    record();
    done.count_down();
  });
  for (int i = 0; i < 4; ++i) {
    updater->merge_pool().submit([&] {
      record();
      // With fewer than four merge threads the tasks could never all arrive, and the test would
      // hang here instead of passing.
      merges_started.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
  updater.reset();  // joins the pools before the latches go
  // Threads start in no fixed order, so the names are sorted first. No lock is needed now that the
  // pools are joined.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"merge_thread0", "merge_thread1", "merge_thread2", "merge_thread3",
                                             "segment_updater0"}));
}

// The tasks that run on the updater thread.
class UpdaterTasksTest : public SegmentUpdaterTest {
 protected:
  IndexMeta saved() const { return load_metas(fixture_.index().directory(), fixture_.index().inventory()).value(); }
  bool on_disk(const std::string& name) const { return std::filesystem::exists(fixture_.dir() / name); }
};

TEST_F(UpdaterTasksTest, CommitNamesAddedSegmentsAndTheOpstamp) {
  auto updater = make_updater();
  ASSERT_TRUE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(3)), queue_.cursor())));
  // Adding registers the segment without saving it; the saved metas name it from the next commit
  // on.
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
  std::latch start(2);
  // One byte per thread: the bits of a vector<bool> share a word, and two
  // threads writing them race.
  std::array<bool, 2> ok{};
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
  // Unlike save_metas, which succeeds quietly after a kill, a scheduled task answers with an
  // error.
  const Result<void> commit = schedule_commit_blocking(updater, 3, std::nullopt);
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().kind(), ErrorKind::SystemError);
  EXPECT_EQ(commit.error().text(), "Segment updater killed");
  EXPECT_FALSE(schedule_add_segment_blocking(updater, SegmentEntry(fixture_.write_segment(docs(1)), queue_.cursor())));
  EXPECT_EQ(saved().opstamp, 0U);
}

TEST_F(UpdaterTasksTest, ThrowingTaskAnswersTheFixedTextAndTheUpdaterLivesOn) {
  auto updater = make_updater();
  const Result<void> lost = run_updater_task(updater, [](SegmentUpdater&) -> Result<void> {
    throw std::runtime_error("broken");
  });
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().text(), kUpdaterTaskLost);
  // The exception must not end the updater thread: a later task still gets its answer.
  EXPECT_TRUE(schedule_commit_blocking(updater, 1, std::nullopt));
}

TEST_F(UpdaterTasksTest, CommitAppliesDeletesAndGcDropsTheOldDeleteFile) {
  // Three documents, so that one is still alive after both deletes below.
  const SegmentMeta meta = fixture_.write_segment({{"a", "gone", ""}, {"b", "kept", ""}, {"c", "also", ""}});
  fixture_.commit({meta}, 1);
  auto updater = make_updater();
  queue_.push(DeleteOperation{2, Term::from_field_text(fixture_.tag(), "gone")});
  ASSERT_TRUE(schedule_commit_blocking(updater, 3, std::nullopt));
  const std::string id = meta.id().uuid_string();
  EXPECT_EQ(saved().segments.at(0).deletes(), (DeleteMeta{1, 3}));
  // The delete file is named after the commit's opstamp, 3, rather than the delete's, 2.
  EXPECT_TRUE(on_disk(id + ".3.del"));

  queue_.push(DeleteOperation{4, Term::from_field_text(fixture_.tag(), "also")});
  ASSERT_TRUE(schedule_commit_blocking(updater, 5, std::nullopt));
  EXPECT_TRUE(on_disk(id + ".5.del"));
  // Once the saved meta points to the file of opstamp 5, nothing holds the older one and the
  // commit's collection removes it.
  EXPECT_FALSE(on_disk(id + ".3.del"));
}

TEST_F(UpdaterTasksTest, GcKeepsFilesOfASegmentStillBeingWritten) {
  auto updater = make_updater();
  // Held but never registered, as for a writer still at work: the first commit must leave its
  // files.
  std::optional<SegmentMeta> writing = fixture_.write_segment(docs(2));
  const std::string postings = writing->relative_path(SegmentComponent::Postings);
  ASSERT_TRUE(schedule_commit_blocking(updater, 1, std::nullopt));
  EXPECT_TRUE(on_disk(postings));
  // Dropping the meta ends the protection, and the next commit removes the files.
  writing.reset();
  ASSERT_TRUE(schedule_commit_blocking(updater, 2, std::nullopt));
  EXPECT_FALSE(on_disk(postings));
}

}  // namespace
}  // namespace korvane
