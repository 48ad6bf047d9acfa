/*
 * Runs searches over small hand-built segments and checks which hits come back and in what order:
 * higher score first, then lower segment, then lower document. Hits are gathered per segment and
 * merged into one ranking, to which the offset and limit apply. The ranking must not depend on
 * whether one thread or a pool did the work.
 */
#include "index_engine/collector/top_docs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "index_engine/core/executor.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"

namespace korvane {
namespace {

using testing::body_term;
using testing::QueryIndex;
using testing::TestFields;
using testing::text_docs;

TEST(TopDocsTest, LimitZeroIsRefused) {
  try {
    (void)TopDocs::with_limit(0);
    FAIL() << "a limit of 0 was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Limit must be strictly greater than 0.");
  }
}

// Equal scores: the lower document within a segment, the lower segment
// across segments, also where the equal scores straddle the cut.
TEST(TopDocsTest, TiesGoToSmallerAddresses) {
  QueryIndex index(TestFields::schema());
  // Documents 3, 5 and 9 hold "x" with the same length: equal scores.
  std::vector<std::string> texts(10, "y");
  for (size_t doc : {3, 5, 9}) texts[doc] = "x";
  index.add_segment(text_docs(TestFields::body, texts));
  index.add_segment(text_docs(TestFields::body, {"y", "x"}));
  const Searcher searcher = index.searcher();
  struct Case {
    size_t limit;
    size_t offset;
    std::vector<DocAddress> expected;
  };
  // There are four matches in all. The offset is skipped before the limit counts, so {2, 1} drops
  // document 3 and returns 5 and 9. An offset at or past the fourth match gives an empty result,
  // not an error.
  const Case cases[] = {
      {2, 0, {{0, 3}, {0, 5}}},
      {4, 0, {{0, 3}, {0, 5}, {0, 9}, {1, 1}}},
      {2, 1, {{0, 5}, {0, 9}}},
      {10, 3, {{1, 1}}},
      {10, 4, {}},
      {1, 100, {}},
  };
  for (const Case& c : cases) {
    auto hits = searcher.search(body_term("x"), TopDocs::with_limit(c.limit).and_offset(c.offset));
    ASSERT_TRUE(hits) << hits.error().debug();
    EXPECT_EQ(testing::addresses(*hits), c.expected) << c.limit << " " << c.offset;
    // The term is in 3 of 10 documents of one segment and 1 of 2 in the other, so equal scores
    // mean that a segment's own counts do not sway them.
    for (const auto& hit : *hits) EXPECT_EQ(hit.first, hits->front().first);
  }
}

TEST(TopDocsTest, BestFirstAndDeletedDocumentsLeftOut) {
  QueryIndex index(TestFields::schema());
  // The second argument lists deleted documents. Document 1 has the most occurrences of "a" and
  // must still be missing from the hits.
  index.add_segment(text_docs(TestFields::body, {"a", "a a a", "a a", "b"}), {1});
  index.add_segment(text_docs(TestFields::body, {"a", "b"}), {0});  // every match deleted
  const Searcher searcher = index.searcher();
  auto hits = searcher.search(body_term("a"), TopDocs::with_limit(5));
  ASSERT_TRUE(hits);
  EXPECT_EQ(testing::addresses(*hits), (std::vector<DocAddress>{{0, 2}, {0, 0}}));
  EXPECT_GT((*hits)[0].first, (*hits)[1].first);
}

TEST(TopDocsTest, PoolExecutorGivesTheSameHits) {
  QueryIndex index(TestFields::schema());
  for (int s = 0; s < 4; ++s) {
    std::vector<std::string> texts;
    for (int d = 0; d < 50; ++d) {
      // 7 mod 4 is 3, so the four texts take turns and `s` shifts where the cycle starts. Repeated
      // texts give many equal scores, which makes the comparison sensitive to tie order.
      const int kind = (d * 7 + s) % 4;
      texts.push_back(kind == 0 ? "a b" : kind == 1 ? "a a c d" : kind == 2 ? "a c" : "c c c a b");
    }
    index.add_segment(text_docs(TestFields::body, texts), {static_cast<uint32_t>(s)});
  }
  const Searcher searcher = index.searcher();
  const Executor pool = Executor::multi_thread(2, "search_test").value();
  for (const char* word : {"a", "b", "c"}) {
    const TopDocs collector = TopDocs::with_limit(7).and_offset(2);
    auto single = searcher.search_with_executor(body_term(word), collector, Executor::single_thread());
    auto pooled = searcher.search_with_executor(body_term(word), collector, pool);
    ASSERT_TRUE(single && pooled);
    EXPECT_EQ(*single, *pooled) << word;
    // Each word has far more than the 9 matches that an offset of 2 and a limit of 7 use up.
    EXPECT_EQ(single->size(), 7u);
  }
}

TEST(TopDocsTest, MergeKeepsTheBestOfEverySegment) {
  const TopDocs collector = TopDocs::with_limit(3);
  const std::vector<ScoredAddresses> segments = {
      {{5.0f, {0, 1}}, {2.0f, {0, 0}}},
      {{5.0f, {1, 4}}, {4.0f, {1, 0}}, {1.0f, {1, 2}}},
      {{9.0f, {2, 7}}},
  };
  // Of six hits, 9.0 leads and the two at 5.0 follow in segment order. The 4.0 is cut, although it
  // is its segment's second best.
  EXPECT_EQ(collector.merge_segment_hits(segments),
            (ScoredAddresses{{9.0f, {2, 7}}, {5.0f, {0, 1}}, {5.0f, {1, 4}}}));
  EXPECT_TRUE(collector.merge_segment_hits({}).empty());
}

TEST(TopDocsTest, FailingWeightEndsTheSearch) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a"}));
  const Searcher searcher = index.searcher();
  // The document itself is fine; the error comes from querying the field `off`. It must reach the
  // caller rather than turn into an empty hit list.
  auto hits =
      searcher.search(TermQuery(Term::from_field_text(TestFields::off, "a"), IndexRecordOption::Basic), TopDocs::with_limit(1));
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), EngineError::schema_error("Field \"off\" is not indexed."));
}

}  // namespace
}  // namespace korvane
