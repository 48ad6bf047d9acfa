// Writer and reader together: documents added and deleted through the
// writer, committed, picked up by an on-commit reader and searched from
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "index_engine/collector/top_docs.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/query/term_query.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::IndexFixture;

// Lets the test sleep until a reload has reached a given generation. A new searcher is warmed
// before it is published, so a wake-up means that the generation is being prepared, not that a
// lease already returns it.
class GenerationWaiter : public Warmer {
 public:
  Result<void> warm(const Searcher& searcher) override {
    std::lock_guard lock(mutex_);
    newest_ = searcher.generation()->generation_id();
    changed_.notify_all();
    return {};
  }
  void garbage_collect(const std::vector<Tracked<SearcherGeneration>>&) override {}
  void wait_for(uint64_t id) {
    std::unique_lock lock(mutex_);
    // The test is >= because reloads may pass the wanted id before anyone waits for it. An id
    // already reached returns at once.
    changed_.wait(lock, [&] { return newest_ >= id; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t newest_ = 0;
};

// The stored titles of the live documents.
std::vector<std::string> live_titles(const Searcher& searcher, Field title) {
  std::vector<std::string> titles;
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const SegmentReader& reader = searcher.segment_reader(ord);
    for (uint32_t doc = 0; doc < reader.max_doc(); ++doc) {
      // max_doc counts deleted documents too, so without this check their stored titles would be
      // listed as live. A segment without a bitset is taken as having no deletes.
      if (reader.alive_bitset() && reader.alive_bitset()->is_deleted(doc)) continue;
      const Document stored = searcher.doc(DocAddress{ord, doc}).value();
      titles.push_back(*stored.get_first(title)->as_text());
    }
  }
  // Two writer threads may spread the documents over segments in a varying order, so titles are
  // compared sorted.
  std::ranges::sort(titles);
  return titles;
}

// The stored titles of the documents a term query on the title finds.
std::vector<std::string> found_titles(const Searcher& searcher, Field title, std::string_view word) {
  // The limit of 1000 is above the 301 documents the test adds, so no hit is cut off.
  auto hits = searcher.search(TermQuery(Term::from_field_text(title, word), IndexRecordOption::Basic),
                              TopDocs::with_limit(1000));
  EXPECT_TRUE(hits.has_value());
  std::vector<std::string> titles;
  // EXPECT_TRUE records a failure but carries on, so the error case has to leave before the hits
  // are dereferenced.
  if (!hits) return titles;
  for (const auto& [score, address] : *hits) titles.push_back(*searcher.doc(address).value().get_first(title)->as_text());
  std::ranges::sort(titles);
  return titles;
}

// Of the 300 documents, the 100 whose i is divisible by 3 are tagged "drop" and 200 "keep". With
// the late document, 201 titles must remain.
TEST(EndToEndTest, AddDeleteCommitReloadAndSearchFromSeveralThreads) {
  IndexFixture fixture;
  auto waiter = std::make_shared<GenerationWaiter>();
  IndexReader reader = IndexReaderBuilder(fixture.index()).num_searchers(2).warmers({waiter}).try_into_reader().value();
  auto writer = writer_with_num_threads(fixture.index(), 2, 40'000'000).value();

  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string tag = i % 3 == 0 ? "drop" : "keep";
    const std::string title = tag + " " + std::to_string(i);
    Document document;
    document.add(fixture.title(), Value::str(title));
    document.add(fixture.tag(), Value::str(tag));
    ASSERT_TRUE(writer->add_document(std::move(document)));
    if (tag == "keep") expected.push_back(title);
  }
  ASSERT_TRUE(writer->commit());
  // A delete reaches documents added before it. The late document has the same tag but is added
  // afterwards, so it must survive; swapping the two steps would lose it.
  writer->delete_term(Term::from_field_text(fixture.tag(), "drop"));
  Document late;
  late.add(fixture.title(), Value::str("drop late"));
  late.add(fixture.tag(), Value::str("drop"));
  ASSERT_TRUE(writer->add_document(std::move(late)));
  const std::vector<std::string> kept = expected;  // the titles a search for "keep" finds
  expected.push_back("drop late");
  std::ranges::sort(expected);
  ASSERT_TRUE(writer->commit());

  // Each commit changes the meta file; at least one reload follows, and the
  // last one sees the final commit.
  waiter->wait_for(1);
  for (;;) {
    uint64_t generation = 0;
    {
      // The inner scope returns the lease before the wait below. If the next generation is warmed
      // but not yet published, that wait returns at once and the loop leases again.
      LeasedItem lease = reader.searcher();
      if (live_titles(*lease, fixture.title()) == expected) break;
      generation = lease->generation()->generation_id();
    }
    waiter->wait_for(generation + 1);
  }

  // Sorting is by text, not by number: "keep 10" comes before "keep 2".
  std::vector<std::string> sorted_kept = kept;
  std::ranges::sort(sorted_kept);
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::atomic<int> matching = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < 5; ++round) {
        // Four threads share two searchers, so leases also have to wait for one another here.
        LeasedItem lease = reader.searcher();
        if (live_titles(*lease, fixture.title()) == expected &&
            found_titles(*lease, fixture.title(), "keep") == sorted_kept &&
            found_titles(*lease, fixture.title(), "drop") == std::vector<std::string>{"drop late"}) {
          ++matching;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(matching.load(), kThreads * 5);
}

}  // namespace
}  // namespace korvane
