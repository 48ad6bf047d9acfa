/*
 * Runs a small term query over segments written by a fixture and checks the hits, counts,
 * documents and errors that come back. `FreqQuery` asks the searcher for a document frequency and
 * builds a `FreqWeight`, which makes a scorer for each segment; `HitsCollector` gathers the live
 * hits of a segment and then joins the segments' lists. `open_searcher` reads the segment list
 * from the index's metas, so a test must commit its segments before calling it.
 */
#include "index_engine/core/searcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "index_engine/collector/collector.h"
#include "index_engine/query/scorer.h"
#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tests/query/term_freq_scorer.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;
using testing::SegmentOptions;

using Hits = std::vector<std::pair<Score, DocAddress>>;

// Keeps its own copy of the term, so it does not depend on the query that built it.
class FreqWeight final : public Weight {
 public:
  explicit FreqWeight(Term term) : term_(std::move(term)) {}
  // Scores each document of the term's postings by its term frequency.
  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score) const override {
    // The score argument is ignored, so a hit's score is the plain term frequency.
    return testing::term_freq_scorer(reader, term_);
  }
  Result<Explanation> explain(const SegmentReader&, DocId) const override {
    return std::unexpected(EngineError::invalid_argument("not explained"));
  }
  Result<uint32_t> count(const SegmentReader& reader) const override {
    // The 1.0 has no effect on the count. `this->` is needed because the local variable hides the
    // method of the same name.
    auto scorer = this->scorer(reader, 1.0f);
    if (!scorer) return std::unexpected(scorer.error());
    // Postings still hold deleted documents, so the alive bits must be passed for them to be left
    // out; null stands for a segment without such bits.
    return count_in_segment(**scorer, reader.alive_bitset() ? &reader.alive_bitset()->bitset() : nullptr);
  }

 private:
  Term term_;
};

// Builds its weight after asking the searcher for the term's frequency, as
// scoring queries do; a term of `fail_field` fails the weight.
class FreqQuery final : public Query {
 public:
  explicit FreqQuery(Term term) : term_(std::move(term)) {}
  // Only the term is carried over; the clone's `scoring_requested` starts as false again.
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<FreqQuery>(term_); }
  std::string debug() const override { return "FreqQuery(" + term_.debug() + ")"; }
  Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const override {
    scoring_requested = scoring_enabled;
    // Only a failure matters here: the frequency itself is not passed on to the weight.
    auto doc_freq = searcher.doc_freq(term_);
    if (!doc_freq) return std::unexpected(doc_freq.error());
    return std::unique_ptr<Weight>(std::make_unique<FreqWeight>(term_));
  }
  Result<Explanation> explain(const Searcher& searcher, const DocAddress& address) const override {
    return explain_query(*this, searcher, address.segment_ord, address.doc_id);
  }
  Result<size_t> count(const Searcher& searcher) const override { return count_query(*this, searcher); }

  // Mutable because `weight` is const; it keeps what the latest call asked for, so tests can read
  // it after a search.
  mutable bool scoring_requested = false;

 private:
  Term term_;
};

// Every live hit, segment after segment; fails on `failing_ord` when set.
class HitsCollector final : public Collector<Hits> {
 public:
  explicit HitsCollector(bool scoring = true, std::optional<uint32_t> failing_ord = std::nullopt)
      : scoring_(scoring), failing_ord_(failing_ord) {}
  bool requires_scoring() const override { return scoring_; }
  Result<Hits> collect_segment(const Weight& weight, uint32_t segment_ord, const SegmentReader& reader) const override {
    // An empty optional equals no ordinal, so without a failing ordinal this is never true.
    if (failing_ord_ == segment_ord) return std::unexpected(EngineError::system_error("segment failed"));
    Hits hits;
    const auto& alive = reader.alive_bitset();
    auto visited = weight.for_each(reader, [&](DocId doc, Score score) {
      // The weight's visit does not rule out deleted documents, so they are dropped here.
      if (!alive || alive->is_alive(doc)) hits.emplace_back(score, DocAddress{segment_ord, doc});
    });
    if (!visited) return std::unexpected(visited.error());
    return hits;
  }
  // Joins the lists in the order given and does not sort, so hits are in segment order only if the
  // caller passes the fruits that way.
  Result<Hits> merge_fruits(std::vector<Hits> fruits) const override {
    Hits all;
    for (Hits& hits : fruits) all.insert(all.end(), hits.begin(), hits.end());
    return all;
  }

 private:
  bool scoring_;
  std::optional<uint32_t> failing_ord_;
};

// A searcher over what the index's meta file lists, as a reload builds it.
Result<Searcher> open_searcher(const Index& index) {
  auto metas = index.searchable_segment_metas();
  if (!metas) return std::unexpected(metas.error());
  std::vector<SegmentReader> readers;
  for (const SegmentMeta& meta : *metas) {
    auto reader = SegmentReader::open(Segment(index, meta));
    if (!reader) return std::unexpected(reader.error());
    readers.push_back(std::move(*reader));
  }
  CensusRegistry<SearcherGeneration> generations;
  // Must come before the next line, which moves the readers away. The registry ends with this
  // function, while the generation lives on in the searcher.
  auto generation = generations.track(SearcherGeneration::from_segment_readers(readers, 0));
  auto searcher = Searcher::create(index.schema(), index, std::move(readers), std::move(generation));
  if (!searcher) return std::unexpected(EngineError(searcher.error()));
  return std::move(*searcher);
}

// "apple" is in documents 0 and 1, and "gone" only in document 2, so deleting document 2 leaves
// that tag without a live document.
const std::vector<FixtureDoc> kFirst = {
    {"red apple pie", "fruit", "a0"},
    {"green apple", "fruit", "a1"},
    {"cherry", "gone", "a2"},
};
// "apple" occurs twice in document 0, which tells term frequency (2) from document frequency (1).
const std::vector<FixtureDoc> kSecond = {
    {"apple apple tart", "baked", "b0"},
    {"plum", "fruit", "b1"},
};

TEST(SearcherTest, AnIndexWithoutSegments) {
  IndexFixture fixture;
  const Searcher searcher = open_searcher(fixture.index()).value();
  EXPECT_TRUE(searcher.segment_readers().empty());
  // A term in an index without segments has frequency 0 and is not an error.
  EXPECT_EQ(searcher.doc_freq(Term::from_field_text(fixture.title(), "apple")).value(), 0u);
  auto hits = searcher.search(FreqQuery(Term::from_field_text(fixture.title(), "apple")), HitsCollector());
  ASSERT_TRUE(hits) << hits.error().debug();
  EXPECT_TRUE(hits->empty());
}

// Written with the segment writers, committed, opened through `Index` and
// read back through a searcher: terms, postings, norms and documents.
TEST(SearcherTest, WrittenSegmentsReadBackThroughTheIndex) {
  IndexFixture fixture;
  // Deletes "cherry", the one document tagged "gone".
  const SegmentMeta first = fixture.write_segment(kFirst, SegmentOptions{.deleted = {2}});
  const SegmentMeta second = fixture.write_segment(kSecond);
  fixture.commit({first, second});

  const Index index = Index::open_in_dir(fixture.dir().path()).value();
  const Searcher searcher = open_searcher(index).value();
  ASSERT_EQ(searcher.segment_readers().size(), 2u);
  EXPECT_EQ(searcher.segment_reader(0).segment_id(), first.id());
  EXPECT_EQ(searcher.segment_reader(1).segment_id(), second.id());
  EXPECT_EQ(searcher.generation()->segments().size(), 2u);
  EXPECT_EQ(searcher.generation()->segments().at(first.id()), std::optional<Opstamp>(7));

  struct DocFreq {
    Term term;
    uint64_t expected;
  };
  // Frequencies add up over segments and count documents, not occurrences: "apple" gives 2 + 1 = 3
  // although one title repeats it. Deleted documents still count.
  const DocFreq doc_freqs[] = {
      {Term::from_field_text(fixture.title(), "apple"), 3},
      {Term::from_field_text(fixture.title(), "red"), 1},
      {Term::from_field_text(fixture.tag(), "fruit"), 3},
      {Term::from_field_text(fixture.tag(), "gone"), 1},  // only in a deleted document
      {Term::from_field_text(fixture.title(), "absent"), 0},
      {Term::from_field_text(fixture.note(), "a0"), 0},  // not indexed
  };
  for (const DocFreq& c : doc_freqs) EXPECT_EQ(searcher.doc_freq(c.term).value(), c.expected) << c.term.debug();

  const FreqQuery query(Term::from_field_text(fixture.title(), "apple"));
  auto hits = searcher.search(query, HitsCollector());
  ASSERT_TRUE(hits) << hits.error().debug();
  EXPECT_TRUE(query.scoring_requested);
  // Each hit is a score, then segment ordinal and document: the 2.0 is "apple apple tart",
  // document 0 of segment 1.
  EXPECT_EQ(*hits, (Hits{{1.0f, {0, 0}}, {1.0f, {0, 1}}, {2.0f, {1, 0}}}));
  std::vector<std::string> titles;
  for (const auto& [score, address] : *hits) {
    auto doc = searcher.doc(address);
    ASSERT_TRUE(doc) << doc.error().debug();
    ASSERT_EQ(doc->field_values().size(), 2u);
    titles.push_back(*doc->field_values()[0].value.as_text());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"red apple pie", "green apple", "apple apple tart"}));

  EXPECT_EQ(query.count(searcher).value(), 3u);
  // Deleted documents are not counted.
  EXPECT_EQ(FreqQuery(Term::from_field_text(fixture.tag(), "gone")).count(searcher).value(), 0u);

  const SegmentReader& reader = searcher.segment_reader(1);
  // The norm counts repeated tokens: "apple apple tart" gives 3. With "plum" the field has 3 + 1 =
  // 4 tokens in this segment.
  EXPECT_EQ(reader.get_fieldnorms_reader(fixture.title()).value().fieldnorm(0), 3u);
  EXPECT_EQ(reader.inverted_index(fixture.title()).value()->total_num_tokens(), 4u);
}

TEST(SearcherTest, APoolExecutorGivesTheSameHitsInSegmentOrder) {
  IndexFixture fixture;
  std::vector<SegmentMeta> segments;
  // Segments alternate, so "apple" hits number 2 + 1 + 2 + 1 = 6.
  for (int i = 0; i < 4; ++i) segments.push_back(fixture.write_segment(i % 2 == 0 ? kFirst : kSecond));
  fixture.commit(segments);
  const Searcher searcher = open_searcher(fixture.index()).value();
  const FreqQuery query(Term::from_field_text(fixture.title(), "apple"));
  // Two threads share four segments, which may finish in any order; the merged hits must still
  // match the single search below, scores included.
  const Executor pool = Executor::multi_thread(2, "search").value();
  auto pooled = searcher.search_with_executor(query, HitsCollector(false), pool);
  ASSERT_TRUE(pooled) << pooled.error().debug();
  EXPECT_FALSE(query.scoring_requested);
  auto in_order = searcher.search(query, HitsCollector(false));
  ASSERT_TRUE(in_order);
  EXPECT_EQ(*pooled, *in_order);
  EXPECT_EQ(pooled->size(), 6u);
}

TEST(SearcherTest, FailuresReachTheCallerWhole) {
  IndexFixture fixture;
  // Braced lists are evaluated from left to right, so `kFirst` is written first and becomes
  // segment 0.
  fixture.commit({fixture.write_segment(kFirst), fixture.write_segment(kSecond)});
  const Searcher searcher = open_searcher(fixture.index()).value();
  const FreqQuery query(Term::from_field_text(fixture.title(), "apple"));
  for (const Executor& executor : {Executor::single_thread(), Executor::multi_thread(2, "search").value()}) {
    // Segment 1 fails while segment 0 succeeds: the caller must get the error itself and no
    // partial hits, with either executor.
    auto hits = searcher.search_with_executor(query, HitsCollector(true, 1), executor);
    ASSERT_FALSE(hits);
    EXPECT_EQ(hits.error(), EngineError::system_error("segment failed"));
  }
}

TEST(SearcherTest, AStoreThatCannotBeReadFailsTheSearcher) {
  IndexFixture fixture;
  const SegmentMeta meta = fixture.write_segment(kFirst);
  fixture.commit({meta});
  // A store file whose body is too short to hold its footer.
  const Path store = fixture.dir() / meta.relative_path(SegmentComponent::Store);
  // The old file has to go first, since a component that already exists cannot be opened for
  // writing.
  std::filesystem::remove(store);
  auto writer = Segment(fixture.index(), meta).open_write(SegmentComponent::Store);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_all(std::string_view("short")));
  ASSERT_TRUE(writer->finish());
  // The damage shows when the searcher is opened, before any document is asked for.
  auto searcher = open_searcher(fixture.index());
  ASSERT_FALSE(searcher);
  EXPECT_EQ(searcher.error().kind(), ErrorKind::IoError) << searcher.error().debug();
}

TEST(SearcherDeathTest, AnOrdinalOfNoSegmentStopsTheProcess) {
  IndexFixture fixture;
  fixture.commit({fixture.write_segment(kFirst)});
  const Searcher searcher = open_searcher(fixture.index()).value();
  // With one segment only ordinal 0 is valid, so 1 is the first bad one. It ends the process
  // instead of returning an error, so the call runs in a child process whose error output is
  // matched.
  EXPECT_DEATH(searcher.doc(DocAddress{1, 0}), "segment ordinal 1 is not below the searcher's 1 segments");
}

}  // namespace
}  // namespace korvane
