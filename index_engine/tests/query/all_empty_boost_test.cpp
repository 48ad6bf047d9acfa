/*
 * Runs the match-all, match-nothing and boost queries against small in-memory-style test indexes
 * and checks counts, hits, scores, explanations and debug texts. Each index test fills a
 * QueryIndex with segments, takes a searcher from it and queries that. Some checks go through the
 * searcher, others build a weight and a scorer by hand to reach one segment directly. Documents
 * are addressed as {segment, doc}, both counted from 0 in the order they were added.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/empty_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"

namespace korvane {
namespace {

using testing::QueryIndex;
using testing::TestFields;
using testing::text_docs;

std::unique_ptr<Query> body_term(std::string_view text) {
  return std::make_unique<TermQuery>(Term::from_field_text(TestFields::body, text), IndexRecordOption::Freq);
}

TEST(AllQueryTest, MatchesEveryLiveDocumentWithScoreOne) {
  QueryIndex index(TestFields::schema());
  // Ten documents less the three deleted ids 2, 5 and 6 leave the 7 counted below. The empty
  // segment added next has ordinal 1 and is used for the zero-document checks.
  index.add_segment(std::vector<testing::TestDoc>(10), {2, 5, 6});
  index.add_segment({});
  const Searcher searcher = index.searcher();
  const AllQuery query;
  EXPECT_EQ(query.count(searcher).value(), 7u);
  auto hits = searcher.search(query, TopDocs::with_limit(20));
  ASSERT_TRUE(hits);
  // All scores tie at 1, so the hits come in address order; the limit of 20 is above the 7 live
  // documents and cuts nothing.
  EXPECT_EQ(testing::addresses(*hits),
            (std::vector<DocAddress>{{0, 0}, {0, 1}, {0, 3}, {0, 4}, {0, 7}, {0, 8}, {0, 9}}));
  for (const auto& hit : *hits) EXPECT_EQ(hit.first, 1.0f);

  auto weight = query.weight(searcher, true).value();
  EXPECT_EQ(weight->count(searcher.segment_reader(1)).value(), 0u);
  auto empty_scorer = weight->scorer(searcher.segment_reader(1), 1.0f).value();
  // With no documents a scorer starts out at TERMINATED, so a caller must check doc() before its
  // first advance.
  EXPECT_EQ(empty_scorer->doc(), TERMINATED);
  auto scorer = weight->scorer(searcher.segment_reader(0), 3.0f).value();
  // The boost passed to scorer() becomes the constant score: 3 here, where the search above gave
  // 1.
  EXPECT_EQ(scorer->score(), 3.0f);
  EXPECT_EQ(scorer->seek(8), 8u);
  // Counting starts at the current document and includes it: from 8 in a segment of ten, 8 and 9
  // remain. It also uses the scorer up, hence TERMINATED next.
  EXPECT_EQ(scorer->count_including_deleted(), 2u);
  EXPECT_EQ(scorer->doc(), TERMINATED);
}

TEST(AllQueryTest, ExplainBelowAndAtMaxDoc) {
  QueryIndex index(TestFields::schema());
  index.add_segment(std::vector<testing::TestDoc>(3));
  const Searcher searcher = index.searcher();
  const Boost boosted(std::make_unique<AllQuery>(), 3.0f);
  auto below = AllQuery().explain(searcher, {0, 2});
  ASSERT_TRUE(below);
  EXPECT_EQ(*below, Explanation::make("AllQuery", 1.0f));
  auto boosted_explanation = boosted.explain(searcher, {0, 2});
  ASSERT_TRUE(boosted_explanation);
  EXPECT_EQ(boosted_explanation->value, 3.0f);
  EXPECT_EQ(boosted_explanation->details, std::vector<Explanation>{Explanation::make("AllQuery", 1.0f)});
  const AllQuery all;
  // The casts give both pointers one type, which the braced list needs to be deduced. Id 3 is the
  // first past a segment of three documents, and Boost hands on the inner query's error unchanged.
  for (const Query* query : {static_cast<const Query*>(&boosted), static_cast<const Query*>(&all)}) {
    auto at_max = query->explain(searcher, {0, 3});
    ASSERT_FALSE(at_max);
    EXPECT_EQ(at_max.error(), EngineError::invalid_argument("Document #(3) does not match"));
  }
}

TEST(EmptyQueryTest, MatchesNothing) {
  QueryIndex index(TestFields::schema());
  index.add_segment(std::vector<testing::TestDoc>(4));
  const Searcher searcher = index.searcher();
  const EmptyQuery query;
  EXPECT_EQ(query.count(searcher).value(), 0u);
  // Finding nothing is a successful search with an empty result; only explaining a given document
  // is an error.
  EXPECT_TRUE(searcher.search(query, TopDocs::with_limit(3)).value().empty());
  auto explanation = query.explain(searcher, {0, 1});
  ASSERT_FALSE(explanation);
  EXPECT_EQ(explanation.error(), EngineError::invalid_argument("Document #(1) does not match"));
}

TEST(BoostTest, MultipliesScoresAndExplains) {
  QueryIndex index(TestFields::schema());
  // "a" is in documents 0 and 1 but not in 2, so plain has two hits and document 2 serves as the
  // miss for explain.
  index.add_segment(text_docs(TestFields::body, {"a b", "a a", "b"}));
  const Searcher searcher = index.searcher();
  const ScoredAddresses plain = testing::all_hits(searcher, *body_term("a"));
  const Boost twice(body_term("a"), 2.0f);
  const Boost chained(std::make_unique<Boost>(body_term("a"), 2.0f), 1.5f);
  ASSERT_EQ(plain.size(), 2u);
  const ScoredAddresses doubled = testing::all_hits(searcher, twice);
  const ScoredAddresses tripled = testing::all_hits(searcher, chained);
  for (size_t i = 0; i < plain.size(); ++i) {
    // Doubling a float is exact, so equality holds to the bit. The chained boosts multiply to 2 *
    // 1.5 = 3, where the order of the multiplications can change the rounding, so that check
    // allows a few last places.
    EXPECT_EQ(doubled[i].first, plain[i].first * 2.0f);
    EXPECT_FLOAT_EQ(tripled[i].first, plain[i].first * 3.0f);
  }
  // The pruned top documents carry the boost too.
  EXPECT_EQ(searcher.search(twice, TopDocs::with_limit(5)).value(), testing::best_of(doubled, 5));

  auto explanation = twice.explain(searcher, {0, 1});
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description, "Boost x2 of ...");
  // Hits are in address order, so doubled[1] belongs to document 1, the one explained. The details
  // keep the inner explanation with its unboosted value.
  EXPECT_EQ(explanation->value, doubled[1].first);
  auto inner = body_term("a")->explain(searcher, {0, 1}).value();
  EXPECT_EQ(explanation->details, std::vector<Explanation>{inner});
  auto missing = twice.explain(searcher, {0, 2});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), EngineError::invalid_argument("Document #(2) does not match"));

  // Counting needs no scores: the inner weight counts on its own.
  EXPECT_EQ(twice.count(searcher).value(), 2u);
  auto counting = twice.weight(searcher, false).value();
  EXPECT_FALSE(counting->count(searcher.segment_reader(0)) != uint32_t{2});
  EXPECT_EQ(dynamic_cast<const BoostWeight*>(counting.get()), nullptr);
  // Only a scoring weight needs the wrapper that carries the boost.
  EXPECT_NE(dynamic_cast<const BoostWeight*>(twice.weight(searcher, true).value().get()), nullptr);

  std::map<Term, bool> terms;
  // Terms are collected through both nested boosts down to the single term query.
  chained.query_terms(terms);
  EXPECT_EQ(terms, (std::map<Term, bool>{{Term::from_field_text(TestFields::body, "a"), false}}));
}

TEST(QueryDebugTest, TextsOfTheSimpleKinds) {
  struct Case {
    std::unique_ptr<Query> query;
    std::string expected;
  };
  // A plain array, since the unique_ptr member makes Case move-only and a vector's initializer
  // list would have to copy it.
  Case cases[] = {
      {body_term("ab"), "TermQuery(Term(type=Str, field=0, \"ab\"))"},
      {std::make_unique<AllQuery>(), "AllQuery"},
      {std::make_unique<EmptyQuery>(), "EmptyQuery"},
      {std::make_unique<Boost>(std::make_unique<AllQuery>(), 4.0f), "Boost(query=AllQuery, boost=4)"},
      {std::make_unique<Boost>(std::make_unique<EmptyQuery>(), 1.5f), "Boost(query=EmptyQuery, boost=1.5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.query->debug(), c.expected);
    // The clone must reproduce nested queries and boost values too, or its text would differ.
    EXPECT_EQ(c.query->clone_query()->debug(), c.expected);
  }
}

}  // namespace
}  // namespace korvane
