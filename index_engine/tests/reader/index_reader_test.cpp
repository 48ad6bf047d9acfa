/*
 * Checks how a reader leases searchers from its pool, replaces them on reload and runs warmers,
 * and how WarmingState reports generations that are gone. The reader tests build on an index
 * fixture, commit to it, reload by hand or through the commit watcher, and compare generation ids
 * and live document counts of a leased searcher. A generation is warmed before it is published, so
 * a failing warmer keeps it from being leased. RecordingWarmer shares its records between test and
 * background threads under one mutex, and its condition variable lets a test wait for work done
 * elsewhere.
 */
#include "index_engine/reader/index_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "common/thread.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;

// Sums over the segments, so an index without segments gives 0.
uint32_t live_docs(const Searcher& searcher) {
  uint32_t total = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) total += reader.num_docs();
  return total;
}

// Records each warmed generation so a test can wait for a reload.
class RecordingWarmer : public Warmer {
 public:
  // The id is recorded and announced before a refusal is returned, so a test can wait for a
  // failing warm-up as well. The lock is held until the return, which means a waiter wakes only
  // after fail_ has been read for this generation.
  Result<void> warm(const Searcher& searcher) override {
    std::lock_guard lock(mutex_);
    warmed_.push_back(searcher.generation()->generation_id());
    changed_.notify_all();
    if (fail_) return std::unexpected(EngineError::system_error("warming refused"));
    return {};
  }
  // Stores the number of generations still live and the name of the calling thread, so a test can
  // tell a background collection from one it ran itself.
  void garbage_collect(const std::vector<Tracked<SearcherGeneration>>& live) override {
    std::lock_guard lock(mutex_);
    collected_.push_back(live.size());
    collector_thread_ = quelto::common::current_thread_name();
    changed_.notify_all();
  }
  // Waits, within a bound, for the first garbage collection; its thread's name.
  std::optional<std::string> wait_for_collection() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a collection that ran before the wait began. A timeout gives
    // nullopt, which fails the comparison instead of blocking the test.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !collected_.empty(); })) return std::nullopt;
    return collector_thread_;
  }
  void wait_for_generation(uint64_t id) {
    std::unique_lock lock(mutex_);
    // Looks for the exact id, unlike a >= test, and has no time limit: an id that is skipped would
    // block here.
    changed_.wait(lock, [&] { return std::ranges::find(warmed_, id) != warmed_.end(); });
  }
  std::vector<uint64_t> warmed() {
    std::lock_guard lock(mutex_);
    return warmed_;
  }
  std::vector<size_t> collected() {
    std::lock_guard lock(mutex_);
    return collected_;
  }
  void fail(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint64_t> warmed_;
  std::vector<size_t> collected_;
  std::string collector_thread_;
  bool fail_ = false;
};

class IndexReaderTest : public ::testing::Test {
 protected:
  // With a single searcher, a test must return one lease before it takes the next. The caller has
  // to keep its own pointer to the warmer, since the warming state does not keep warmers alive.
  IndexReader manual_reader(const std::shared_ptr<Warmer>& warmer) const {
    return IndexReaderBuilder(fixture_.index())
        .num_searchers(1)
        .reload_policy(ReloadPolicy::Manual)
        .warmers({warmer})
        .try_into_reader()
        .value();
  }

  // GoogleTest builds a new test object per test, so each one starts from a fresh, empty index.
  IndexFixture fixture_;
};

TEST_F(IndexReaderTest, EmptyIndexGivesSearchersWithoutSegments) {
  // Reloaded by hand only: the pool's first generation is the one leased.
  // (A reader that reloads on commits may already have taken the watcher's
  // first report of the meta file and be at its next generation.)
  IndexReader manual =
      IndexReaderBuilder(fixture_.index()).num_searchers(2).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
  LeasedItem searcher = manual.searcher();
  EXPECT_TRUE(searcher->segment_readers().empty());
  EXPECT_EQ(searcher->generation()->generation_id(), 0U);
  // Two counters are at work: the searcher's own generation id starts at 0, while the lease's pool
  // generation starts at 1.
  EXPECT_EQ(searcher.generation(), 1U);

  IndexReader on_commit = IndexReaderBuilder(fixture_.index()).num_searchers(2).try_into_reader().value();
  LeasedItem watched = on_commit.searcher();
  EXPECT_TRUE(watched->segment_readers().empty());
  EXPECT_GE(watched.generation(), 1U);
}

TEST_F(IndexReaderTest, AllSearchersLeasedMakesTheNextLeaseWait) {
  IndexReader reader =
      IndexReaderBuilder(fixture_.index()).num_searchers(2).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
  // Held in an optional so that the lease can be given back in the middle of the test.
  std::optional<LeasedItem> first(reader.searcher());
  LeasedItem second = reader.searcher();
  const Searcher* returned = &**first;
  std::latch started(1);
  const Searcher* got = nullptr;
  std::thread waiter([&] {
    // Shows that the thread runs, not that it already waits for a lease. The result is the same
    // either way, because the second searcher stays leased until the end.
    started.count_down();
    LeasedItem third = reader.searcher();
    got = &*third;
  });
  started.wait();
  first.reset();  // the waiter can only finish with this searcher
  waiter.join();
  EXPECT_EQ(got, returned);
}

TEST_F(IndexReaderTest, LeaseHeldAcrossAReloadIsNeverHandedOutAgain) {
  IndexReader reader =
      IndexReaderBuilder(fixture_.index()).num_searchers(1).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
  std::optional<LeasedItem> old(reader.searcher());
  const Searcher* stale = &**old;
  fixture_.commit({fixture_.write_segment({{"a", "b", ""}})}, 3);
  ASSERT_TRUE(reader.reload());
  // The lease goes back only after the reload, when the pool has moved on. With a pool of one, a
  // stale searcher put back in it would turn up in the leases below.
  old.reset();
  for (int i = 0; i < 3; ++i) {
    LeasedItem lease = reader.searcher();
    EXPECT_NE(&*lease, stale);
    EXPECT_EQ(lease->generation()->generation_id(), 1U);
    EXPECT_EQ(live_docs(*lease), 1U);
  }
}

TEST_F(IndexReaderTest, ManualReaderIgnoresCommits) {
  auto warmer = std::make_shared<RecordingWarmer>();
  IndexReader reader = manual_reader(warmer);
  {
    auto writer = writer_with_num_threads(fixture_.index(), 1, 20'000'000).value();
    ASSERT_TRUE(writer->add_document(Document({{fixture_.tag(), Value::str("x")}})));
    ASSERT_TRUE(writer->commit());
  }
  // The temporary lease ends with this statement; a named one would make the later leases wait.
  EXPECT_EQ(live_docs(*reader.searcher()), 0U);
  EXPECT_EQ(warmer->warmed(), std::vector<uint64_t>{0});
  ASSERT_TRUE(reader.reload());
  EXPECT_EQ(live_docs(*reader.searcher()), 1U);
}

TEST_F(IndexReaderTest, FailedReloadKeepsThePreviousGeneration) {
  auto warmer = std::make_shared<RecordingWarmer>();
  IndexReader reader = manual_reader(warmer);
  fixture_.commit({fixture_.write_segment({{"a", "b", ""}})}, 3);
  // Set after the reader is built, because generation 0 has to be warmed successfully first.
  warmer->fail(true);
  EXPECT_FALSE(reader.reload());
  EXPECT_EQ(live_docs(*reader.searcher()), 0U);
  warmer->fail(false);
  ASSERT_TRUE(reader.reload());
  // The failed reload used up generation id 1.
  EXPECT_EQ(reader.searcher()->generation()->generation_id(), 2U);
}

TEST_F(IndexReaderTest, FailedReloadAfterACommitIsLoggedAndTheOldGenerationServes) {
  testing::LogCapture log;
  auto warmer = std::make_shared<RecordingWarmer>();
  IndexReader reader = IndexReaderBuilder(fixture_.index()).num_searchers(1).warmers({warmer}).try_into_reader().value();
  warmer->fail(true);
  fixture_.commit({fixture_.write_segment({{"a", "b", ""}})}, 3);
  // By the time this returns, the refusal for generation 1 is settled, so switching fail off
  // further down cannot turn it into a success.
  warmer->wait_for_generation(1);
  // The failed generation is never published.
  {
    LeasedItem lease = reader.searcher();
    EXPECT_EQ(lease->generation()->generation_id(), 0U);
    EXPECT_EQ(live_docs(*lease), 0U);
  }
  // Reloads run one after the other: once the next one is warming, the
  // failure has been logged.
  warmer->fail(false);
  fixture_.commit({fixture_.write_segment({{"c", "d", ""}})}, 4);
  warmer->wait_for_generation(2);
  const std::vector<std::string> errors = log.lines_of("korvane::reader");
  // Asserted rather than expected, since errors[0] is read next.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_TRUE(
      errors[0].starts_with("ERROR korvane::reader Error while loading searcher after commit was detected. SystemError("))
      << errors[0];
}

TEST_F(IndexReaderTest, WarmerErrorRefusesTheReader) {
  auto warmer = std::make_shared<RecordingWarmer>();
  // The first generation is warmed while the reader is being built, so the refusal comes back from
  // try_into_reader.
  warmer->fail(true);
  EXPECT_FALSE(IndexReaderBuilder(fixture_.index()).warmers({warmer}).try_into_reader().has_value());
}

// A searcher over no segment, of a generation tracked in `generations`.
Searcher searcher_of_generation(const IndexFixture& fixture, const CensusRegistry<SearcherGeneration>& generations,
                                uint64_t generation_id) {
  // The searcher holds the tracked generation; once the searcher is destroyed, the registry no
  // longer counts that generation as live.
  return Searcher::create(fixture.index().schema(), fixture.index(), {},
                          generations.track(SearcherGeneration::from_segment_readers({}, generation_id)))
      .value();
}

// Generation 5 is warmed, found live by one step, then dropped with its searcher. The single
// recorded 0 is the count of generations still live at the collection.
TEST(WarmingStateTest, GoneGenerationsAreReportedOnceByTheGcThread) {
  CensusRegistry<SearcherGeneration> generations;
  auto warmer = std::make_shared<RecordingWarmer>();
  auto state = WarmingState::create(4, {warmer}, generations);
  IndexFixture fixture;
  std::optional<Searcher> searcher = searcher_of_generation(fixture, generations, 5);
  ASSERT_TRUE(state->warm_new_searcher_generation(*searcher));
  EXPECT_EQ(warmer->warmed(), std::vector<uint64_t>{5});
  EXPECT_FALSE(state->gc_step());  // still live
  EXPECT_TRUE(warmer->collected().empty());
  searcher.reset();
  // No explicit step: the thread the warming started collects on a tick.
  EXPECT_EQ(warmer->wait_for_collection(), std::optional<std::string>("korvane-warm-gc"));
  EXPECT_EQ(warmer->collected(), std::vector<size_t>{0});
  // The loss has already been reported, so a further step finds nothing to do and the record keeps
  // its one entry.
  EXPECT_FALSE(state->gc_step());
  EXPECT_EQ(warmer->collected(), std::vector<size_t>{0});
}

TEST(WarmingStateTest, WarmingDoneOnlyByLiveWarmers) {
  CensusRegistry<SearcherGeneration> generations;
  auto kept = std::make_shared<RecordingWarmer>();
  auto dropped = std::make_shared<RecordingWarmer>();
  auto state = WarmingState::create(2, {kept, dropped}, generations);
  IndexFixture fixture;
  std::weak_ptr<RecordingWarmer> gone = dropped;
  // The state does not own its warmers, so dropping this last pointer destroys the warmer, and the
  // warm-up must pass over it without an error.
  dropped.reset();
  const Searcher searcher = searcher_of_generation(fixture, generations, 1);
  ASSERT_TRUE(state->warm_new_searcher_generation(searcher));
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(kept->warmed(), std::vector<uint64_t>{1});
}

}  // namespace
}  // namespace korvane
