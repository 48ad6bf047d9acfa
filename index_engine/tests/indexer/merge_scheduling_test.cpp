// Merges started by the segment updater: when they start, which segments
// they take, how their end catches up with deletes and commits that happened
// meanwhile, and what a writer dropped mid-merge leaves behind. Merges are
// held in flight by the merge hook and waited for with
// `wait_merging_threads`, never by sleeping.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <future>
#include <mutex>
#include <unordered_set>

#include "index_engine/indexer/index_writer.h"
#include "index_engine/indexer/segment_updater.h"
#include "index_engine/indexer/segment_updater_tasks.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tests/indexer/live_documents.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;
using testing::live_texts;

constexpr std::string_view kUpdaterTarget = "korvane::indexer::segment_updater";

// Holds the first merge that reaches the hook until released (at the
// latest when the gate goes); later merges pass. Records the ids and target
// opstamps of every merge that reached it.
class MergeGate {
 public:
  ~MergeGate() { release(); }
  std::function<void(const MergeOperation&)> hook() {
    return [state = state_](const MergeOperation& operation) {
      bool first = false;
      {
        std::lock_guard lock(state->mutex);
        first = state->seen.empty();
        state->seen.push_back(operation.segment_ids());
        state->targets.push_back(operation.target_opstamp());
      }
      if (!first) return;
      state->reached.count_down();
      state->released.wait();
    };
  }
  void wait_reached() { state_->reached.wait(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    if (!state_->is_released) state_->released.count_down();
    state_->is_released = true;
  }
  std::vector<std::vector<SegmentId>> seen() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
  }
  std::vector<Opstamp> targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::vector<SegmentId>> seen;
    std::vector<Opstamp> targets;
    std::latch reached{1};
    std::latch released{1};
    bool is_released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class MergeSchedulingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (updater_) updater_->wait_merging_threads();
  }
  std::shared_ptr<SegmentUpdater>& make_updater() {
    updater_ = SegmentUpdater::create(fixture_.index(), stamper_, queue_.cursor()).value();
    return updater_;
  }
  // One segment of one document titled `title`, tagged `tag`.
  SegmentMeta segment(const std::string& title, const std::string& tag = "kept") {
    return fixture_.write_segment({FixtureDoc{title, tag, ""}});
  }
  void add(const SegmentMeta& meta) {
    ASSERT_TRUE(schedule_add_segment_blocking(updater_, SegmentEntry(meta, queue_.cursor())));
  }
  // Adds `n` one-document segments titled prefix0, prefix1, …
  std::vector<SegmentId> add_segments(size_t n, const std::string& prefix, const std::string& tag = "kept") {
    std::vector<SegmentId> ids;
    for (size_t i = 0; i < n; ++i) {
      const SegmentMeta meta = segment(prefix + std::to_string(i), tag);
      ids.push_back(meta.id());
      add(meta);
    }
    return ids;
  }
  IndexMeta saved() const { return load_metas(fixture_.index().directory(), fixture_.index().inventory()).value(); }
  std::vector<SegmentMeta> uncommitted_metas() const {
    std::vector<SegmentMeta> metas;
    for (const SegmentMeta& meta : updater_->segment_manager().get_mergeable_segments({}).second) {
      metas.push_back(meta);
    }
    return metas;
  }
  std::vector<std::string> titles(const std::vector<SegmentMeta>& metas) const {
    return live_texts(fixture_.index(), metas, fixture_.title()).value();
  }
  static std::vector<std::string> numbered(const std::string& prefix, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    std::ranges::sort(out);
    return out;
  }

  IndexFixture fixture_;
  DeleteQueue queue_;
  Stamper stamper_{0};
  std::shared_ptr<SegmentUpdater> updater_;
};

TEST_F(MergeSchedulingTest, EighthSmallSegmentStartsAMergeAndEveryConsiderationTakesAnOpstamp) {
  testing::LogCapture log;
  make_updater();
  add_segments(7, "doc");
  updater_->wait_merging_threads();
  EXPECT_EQ(uncommitted_metas().size(), 7U);
  // Seven additions, seven considerations, seven stamps used up.
  EXPECT_EQ(stamper_.stamp(), 7U);

  const std::vector<SegmentId> last = add_segments(1, "doc7");
  updater_->wait_merging_threads();
  const std::vector<SegmentMeta> after = uncommitted_metas();
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0].max_doc(), 8U);
  EXPECT_FALSE(after[0].has_deletes());
  EXPECT_NE(after[0].id(), last[0]);
  EXPECT_EQ(titles(after), (std::vector<std::string>{"doc0", "doc1", "doc2", "doc3", "doc4", "doc5", "doc6",
                                                     "doc70"}));
  // Nothing was committed, so the meta file is untouched.
  EXPECT_TRUE(saved().segments.empty());

  size_t starts = 0;
  size_t ends = 0;
  for (const std::string& line : log.lines_of(kUpdaterTarget)) {
    starts += line.starts_with("INFO korvane::indexer::segment_updater Starting merge  - [Seg(\"");
    ends += line == "INFO korvane::indexer::segment_updater End merge " + after[0].debug();
  }
  EXPECT_EQ(starts, 1U);
  EXPECT_EQ(ends, 1U);
  EXPECT_NE(after[0].debug().find("max_doc: 8, deletes: None"), std::string::npos) << after[0].debug();
}

TEST_F(MergeSchedulingTest, MergeOfCommittedSegmentsRewritesTheMetaFileWithTheSameOpstampAndPayload) {
  std::vector<SegmentMeta> committed;
  for (int i = 0; i < 8; ++i) committed.push_back(segment("old" + std::to_string(i)));
  fixture_.commit(committed, 4);
  committed.clear();
  make_updater();
  ASSERT_TRUE(updater_->save_metas(4, "the payload"));
  ASSERT_TRUE(run_updater_task(updater_, [](SegmentUpdater& updater) -> Result<void> {
    updater.consider_merge_options();
    return {};
  }));
  updater_->wait_merging_threads();

  const IndexMeta meta = saved();
  ASSERT_EQ(meta.segments.size(), 1U);
  EXPECT_EQ(meta.segments[0].max_doc(), 8U);
  EXPECT_EQ(meta.opstamp, 4U);
  EXPECT_EQ(meta.payload, std::optional<std::string>("the payload"));
  EXPECT_EQ(titles(meta.segments), numbered("old", 8));
  // The garbage collection at the end of the merge removed the old segments.
  EXPECT_EQ(testing::stray_segment_files(fixture_.dir().path(), meta.segments), std::vector<std::string>{});
}

TEST_F(MergeSchedulingTest, DeletesCommittedDuringAMergeApplyAtItsEndAndLaterOnesWaitForTheNextCommit) {
  MergeGate gate;
  make_updater()->set_merge_hook(gate.hook());
  // Eight segments of two documents, one of each tag; the merge of all
  // eight starts with the eighth.
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    add(fixture_.write_segment({{"early" + n, "early", ""}, {"late" + n, "late", ""}}));
  }
  gate.wait_reached();
  // The stamp of the eighth consideration.
  EXPECT_EQ(gate.targets(), std::vector<Opstamp>{7});

  // While the merge is held: a delete that a commit makes durable, then one
  // that no commit covers yet. Both are newer than the merge's target.
  queue_.push(DeleteOperation{100, Term::from_field_text(fixture_.tag(), "early")});
  ASSERT_TRUE(schedule_commit_blocking(updater_, 101, "commit payload"));
  queue_.push(DeleteOperation{102, Term::from_field_text(fixture_.tag(), "late")});
  // The commit made the merge's inputs committed, with the first delete.
  ASSERT_EQ(saved().segments.size(), 8U);
  EXPECT_EQ(saved().opstamp, 101U);

  gate.release();
  updater_->wait_merging_threads();

  // The merge's inputs had become committed: the merged segment replaced them
  // there and the meta file was rewritten with that commit's stamp and
  // payload. Its own deletes were caught up to the commit.
  IndexMeta meta = saved();
  ASSERT_EQ(meta.segments.size(), 1U);
  EXPECT_EQ(meta.segments[0].max_doc(), 16U);
  EXPECT_EQ(meta.segments[0].deletes(), (DeleteMeta{8, 101}));
  EXPECT_EQ(meta.opstamp, 101U);
  EXPECT_EQ(meta.payload, std::optional<std::string>("commit payload"));
  EXPECT_EQ(titles(meta.segments), numbered("late", 8));

  // The later delete was pending in the merged segment's cursor; the next
  // commit applies it.
  ASSERT_TRUE(schedule_commit_blocking(updater_, 103, std::nullopt));
  meta = saved();
  EXPECT_TRUE(meta.segments.empty());  // no live document left
  EXPECT_EQ(meta.opstamp, 103U);
}

TEST_F(MergeSchedulingTest, SegmentsOfALiveMergeAreNotOfferedAgainUntilItsOperationIsDropped) {
  testing::LogCapture log;
  MergeGate gate;
  make_updater()->set_merge_hook(gate.hook());
  const std::vector<SegmentId> first = add_segments(8, "a");
  gate.wait_reached();
  // Eight more while the first eight are in merge: only the new ones merge.
  const std::vector<SegmentId> second = add_segments(8, "b");

  // The held merge then fails: one of its inputs lost a file meanwhile.
  for (const SegmentMeta& meta : uncommitted_metas()) {
    if (meta.id() == first[0]) std::filesystem::remove(fixture_.dir() / meta.relative_path(SegmentComponent::Store));
  }
  gate.release();
  updater_->wait_merging_threads();
  EXPECT_TRUE(updater_->merge_operations().segments_in_merge().empty());
  // Its segments are free again: the next consideration offers them with the
  // rest of their level.
  add_segments(1, "c");
  updater_->wait_merging_threads();

  // The first merge took the first eight, the second only the next eight;
  // once the first was dropped its segments came back, with the rest of
  // their level, in a later merge (which failed again on the broken one).
  using IdSet = std::unordered_set<SegmentId>;
  const std::vector<std::vector<SegmentId>> seen = gate.seen();
  ASSERT_GE(seen.size(), 3U);
  EXPECT_EQ(IdSet(seen[0].begin(), seen[0].end()), IdSet(first.begin(), first.end()));
  EXPECT_EQ(IdSet(seen[1].begin(), seen[1].end()), IdSet(second.begin(), second.end()));
  const IdSet last(seen.back().begin(), seen.back().end());
  EXPECT_EQ(last.size(), 10U);  // the eight, the merged second group and the new one
  for (const SegmentId& id : first) EXPECT_TRUE(last.contains(id));

  size_t cancelled = 0;
  for (const std::string& line : log.lines_of(kUpdaterTarget)) {
    cancelled += line.starts_with("WARN korvane::indexer::segment_updater Merge of [Seg(\"") &&
                 line.find(" was cancelled: ") != std::string::npos;
  }
  EXPECT_EQ(cancelled, seen.size() - 1);  // every merge that took the broken segment
  EXPECT_TRUE(updater_->merge_operations().segments_in_merge().empty());
  EXPECT_EQ(uncommitted_metas().size(), 10U);
}

TEST_F(MergeSchedulingTest, MergeOverBothRegistersIsRefusedAndFreesItsSegments) {
  const SegmentMeta committed = segment("c");
  fixture_.commit({committed}, 1);
  make_updater();
  const SegmentMeta uncommitted = segment("u");
  add(uncommitted);
  MergeOperation operation = updater_->merge_operations().track(5, {committed.id(), uncommitted.id()});
  const auto started = updater_->start_merge(std::move(operation));
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(started.error().text(), "Merge operation sent for segments that are not all uncommited or commited.");
  EXPECT_TRUE(updater_->merge_operations().segments_in_merge().empty());
  EXPECT_EQ(updater_->segment_manager().segment_entries().size(), 2U);
}

TEST_F(MergeSchedulingTest, StartedMergeDeliversTheMergedMetaOrNothingWhenItFails) {
  make_updater();
  const std::vector<SegmentMeta> metas = {fixture_.write_segment({{"p", "kept", ""}, {"q", "kept", ""}}),
                                          fixture_.write_segment({{"r", "kept", ""}}), segment("s"), segment("t")};
  for (const SegmentMeta& meta : metas) add(meta);
  auto started = updater_->start_merge(updater_->merge_operations().track(9, {metas[0].id(), metas[1].id()}));
  ASSERT_TRUE(started.has_value());
  const Result<SegmentMeta> merged = started->get();
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->max_doc(), 3U);
  EXPECT_EQ(titles({*merged}), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(uncommitted_metas().size(), 3U);

  std::filesystem::remove(fixture_.dir() / metas[2].relative_path(SegmentComponent::Postings));
  auto failing = updater_->start_merge(updater_->merge_operations().track(9, {metas[2].id(), metas[3].id()}));
  ASSERT_TRUE(failing.has_value());
  EXPECT_THROW(failing->get(), std::future_error);
  EXPECT_EQ(uncommitted_metas().size(), 3U);
}

TEST_F(MergeSchedulingTest, MergesStartedAfterTheUpdaterIsKilledDoNothing) {
  make_updater();
  const std::vector<SegmentId> ids = add_segments(2, "k");
  updater_->kill();
  // Considering merges once killed starts none and takes no stamp.
  const Opstamp before = stamper_.stamp();
  updater_->consider_merge_options();
  EXPECT_EQ(stamper_.stamp(), before + 1);
  auto started = updater_->start_merge(updater_->merge_operations().track(3, ids));
  ASSERT_TRUE(started.has_value());
  EXPECT_THROW(started->get(), std::future_error);
  updater_->wait_merging_threads();
  EXPECT_EQ(uncommitted_metas().size(), 2U);
  EXPECT_TRUE(updater_->merge_operations().segments_in_merge().empty());
}

// The writer dropped while a merge of committed segments runs: the merge
// ends refused, "meta.json" keeps the merged inputs, and the merged
// segment's files go with the next writer's first garbage collection.
TEST_F(MergeSchedulingTest, DroppingTheWriterMidMergeLeavesTheMetaFileAndTheFilesForCollection) {
  auto writer = writer_with_num_threads(fixture_.index(), 1, 20'000'000).value();
  MergeGate gate;
  writer->segment_updater()->set_merge_hook(gate.hook());
  for (int i = 0; i < 8; ++i) {
    Document document;
    document.add(fixture_.title(), Value::str("doc" + std::to_string(i)));
    ASSERT_TRUE(writer->add_document(std::move(document)));
    ASSERT_TRUE(writer->commit());
  }
  gate.wait_reached();
  const std::string before_text = quelto::testing::read_file(fixture_.dir() / "meta.json");

  // The drop kills the updater first; doing that here lets the held merge
  // finish only once nothing may be saved any more.
  writer->segment_updater()->kill();
  gate.release();
  writer.reset();

  EXPECT_EQ(quelto::testing::read_file(fixture_.dir() / "meta.json"), before_text);
  {
    const IndexMeta before = saved();
    EXPECT_EQ(before.segments.size(), 8U);
    EXPECT_EQ(titles(before.segments), numbered("doc", 8));
    EXPECT_FALSE(testing::stray_segment_files(fixture_.dir().path(), before.segments).empty());
  }

  auto next = writer_with_num_threads(fixture_.index(), 1, 20'000'000).value();
  ASSERT_TRUE(next->commit());
  next->segment_updater()->wait_merging_threads();
  const IndexMeta after = saved();
  EXPECT_EQ(titles(after.segments), numbered("doc", 8));
  EXPECT_EQ(testing::stray_segment_files(fixture_.dir().path(), after.segments), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane
