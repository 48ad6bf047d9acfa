// The shared forms of a query's `count` and `explain`, a weight's `count`,
// and BM25 statistics, over a real searcher of segments written with the
// segment-structure writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index_engine/core/searcher.h"
#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/query.h"
#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tests/query/term_freq_scorer.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;
using testing::SegmentOptions;

// Supplies only `scorer` and `explain`; counting is the shared form.
class TermWeightForTest final : public Weight {
 public:
  explicit TermWeightForTest(Term term) : term_(std::move(term)) {}
  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score) const override {
    return testing::term_freq_scorer(reader, term_);
  }
  // A new scorer is used for each call because seeking cannot go back. Seek stops at the first
  // match at or after the target, so landing anywhere else, TERMINATED included, means the
  // document does not match.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override {
    auto scorer = this->scorer(reader, 1.0f);
    if (!scorer) return std::unexpected(scorer.error());
    if ((*scorer)->seek(doc) != doc) return std::unexpected(does_not_match(doc));
    return Explanation::make("term frequency", (*scorer)->score());
  }

 private:
  Term term_;
};

// Logs the scoring flag of each weight request, so that a test can see how the inherited count and
// explain ask for their weight.
class TermQueryForTest final : public Query {
 public:
  explicit TermQueryForTest(Term term) : term_(std::move(term)) {}
  std::unique_ptr<Query> clone_query() const override { return std::make_unique<TermQueryForTest>(term_); }
  std::string debug() const override { return term_.debug(); }
  Result<std::unique_ptr<Weight>> weight(const Searcher&, bool scoring_enabled) const override {
    scoring_flags.push_back(scoring_enabled);
    return std::unique_ptr<Weight>(std::make_unique<TermWeightForTest>(term_));
  }
  // Mutable because weight() is const. A clone is built from the term alone and so starts with an
  // empty log.
  mutable std::vector<bool> scoring_flags;

 private:
  Term term_;
};

// Opens one reader per segment in the order of the index's metas, which makes a segment's place in
// that list its ordinal.
Searcher open_searcher(const Index& index) {
  std::vector<SegmentReader> readers;
  const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
  for (const SegmentMeta& meta : metas) {
    readers.push_back(SegmentReader::open(Segment(index, meta)).value());
  }
  CensusRegistry<SearcherGeneration> generations;
  // The generation is taken from the readers before they are moved into the searcher; in the other
  // order it would describe an empty list.
  auto generation = generations.track(SearcherGeneration::from_segment_readers(readers, 0));
  return Searcher::create(index.schema(), index, std::move(readers), std::move(generation)).value();
}

class QueryDefaultsTest : public ::testing::Test {
 protected:
  // Commits two segments, ordinals 0 and 1, and opens the index again from its directory. Document
  // 1 of the first, "green apple", is deleted but still present in the segment's data, which is
  // what the counting and BM25 tests depend on.
  Searcher two_segments() {
    const SegmentMeta first = fixture_.write_segment(
        {{"red apple pie", "fruit", ""}, {"green apple", "fruit", ""}, {"cherry", "gone", ""}},
        SegmentOptions{.deleted = {1}});
    const SegmentMeta second = fixture_.write_segment({{"apple apple tart", "baked", ""}, {"plum", "fruit", ""}});
    fixture_.commit({first, second});
    return open_searcher(Index::open_in_dir(fixture_.dir().path()).value());
  }
  Term title(std::string_view word) const { return Term::from_field_text(fixture_.title(), word); }

  IndexFixture fixture_;
};

TEST_F(QueryDefaultsTest, CountIsLiveMatchesOverEverySegmentWithoutScoring) {
  // Opened before two_segments() commits anything, so the count runs over no documents and must
  // give 0 without an error.
  const Searcher empty = open_searcher(fixture_.index());
  const TermQueryForTest nothing(title("apple"));
  EXPECT_EQ(nothing.count(empty).value(), 0u);

  const Searcher searcher = two_segments();
  const TermQueryForTest apple(title("apple"));
  // Documents are counted, not occurrences: "red apple pie" and "apple apple tart" give 2,
  // although the second holds the word twice.
  EXPECT_EQ(apple.count(searcher).value(), 2u);  // "green apple" is deleted
  // A single entry shows that one weight served both segments, and its value that scoring was
  // switched off.
  EXPECT_EQ(apple.scoring_flags, std::vector<bool>{false});
  // Three documents carry this tag, but one of them is the deleted one.
  EXPECT_EQ(TermQueryForTest(Term::from_field_text(fixture_.tag(), "fruit")).count(searcher).value(), 2u);
  EXPECT_EQ(TermQueryForTest(title("absent")).count(searcher).value(), 0u);
  // A weight counts its segment against the alive set.
  auto weight = apple.weight(searcher, false).value();
  // Two documents of this segment contain the word, and the deleted one is left out.
  EXPECT_EQ(weight->count(searcher.segment_reader(0)).value(), 1u);
  EXPECT_EQ(weight->count(searcher.segment_reader(1)).value(), 1u);
}

TEST_F(QueryDefaultsTest, ExplainGoesToTheAddressedSegment) {
  const Searcher searcher = two_segments();
  const TermQueryForTest apple(title("apple"));
  // The same document number in segment 0 holds the word once, so the value 2 proves that the
  // ordinal picked the right reader.
  auto explained = apple.explain(searcher, DocAddress{1, 0});
  ASSERT_TRUE(explained.has_value()) << explained.error().debug();
  EXPECT_EQ(explained->value, 2.0f);
  EXPECT_EQ(apple.scoring_flags, std::vector<bool>{true});

  auto missing = apple.explain(searcher, DocAddress{1, 1});
  ASSERT_FALSE(missing.has_value());
  // The error carries the number within the segment, not the full address.
  EXPECT_EQ(missing.error(), does_not_match(1));

  // Valid ordinals are 0 and 1; one past the end must come back as an error result.
  auto no_segment = apple.explain(searcher, DocAddress{2, 0});
  ASSERT_FALSE(no_segment.has_value());
  EXPECT_EQ(no_segment.error().kind(), ErrorKind::InvalidArgument);
}

TEST_F(QueryDefaultsTest, Bm25StatisticsComeFromEverySegment) {
  const Searcher searcher = two_segments();
  // Titles hold 3 + 2 + 1 and 3 + 1 words in 5 documents (deleted ones
  // count); "apple" is in 3 of them.
  const std::vector<Term> apple = {title("apple")};
  const Bm25Weight weight = Bm25Weight::for_terms(searcher, apple).value();
  // The average length is (6 + 4) / 5 = 2.0 words. The deleted document counts both in the 5 and
  // in the 3 that hold the word.
  const Bm25Weight expected = Bm25Weight::for_one_term(3, 5, 2.0f);
  EXPECT_EQ(weight.average_fieldnorm(), 2.0f);
  EXPECT_EQ(weight.weight(), expected.weight());
  EXPECT_EQ(weight.cache(), expected.cache());
  EXPECT_EQ(weight.idf_explain(), expected.idf_explain());
}

}  // namespace
}  // namespace korvane
