/*
 * Exercises the scorers that combine other scorers, using small in-memory children with given
 * documents and scores. A union, an intersection, an exclusion and a required-with-optional pair
 * are each stepped by advance or seek and compared with lists worked out by hand. The union is
 * also checked against a map on pseudo-random input. All of them start on their first match once
 * built and only move forward, so cases that seek build a fresh scorer for each target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "index_engine/query/exclude_scorer.h"
#include "index_engine/query/intersection.h"
#include "index_engine/query/required_optional_scorer.h"
#include "index_engine/query/union_scorer.h"
#include "index_engine/tests/query/vec_scorer.h"

namespace korvane {
namespace {

using testing::drain;
using testing::drain_docs;
using testing::vec;
using testing::VecScorer;

using Owned = std::unique_ptr<Scorer>;
using SumUnion = UnionScorer<Owned, true>;
using PlainUnion = UnionScorer<Owned, false>;

// Builds the child lists by moving, because the scorers are owned by unique_ptr and a braced list
// would need to copy them.
std::vector<Owned> list(Owned a) {
  std::vector<Owned> out;
  out.push_back(std::move(a));
  return out;
}
std::vector<Owned> list(Owned a, Owned b) {
  auto out = list(std::move(a));
  out.push_back(std::move(b));
  return out;
}
std::vector<Owned> list(Owned a, Owned b, Owned c) {
  auto out = list(std::move(a), std::move(b));
  out.push_back(std::move(c));
  return out;
}

TEST(UnionScorerTest, NoChildrenOrOnlyExhaustedOnes) {
  SumUnion none({});
  EXPECT_EQ(none.doc(), TERMINATED);
  EXPECT_EQ(none.count_including_deleted(), 0u);
  SumUnion exhausted(list(vec({}), vec({})));
  EXPECT_EQ(exhausted.doc(), TERMINATED);
  // Children that are already at their end add nothing to the hint.
  EXPECT_EQ(exhausted.size_hint(), 0u);
}

// Shared documents come once with the sum of their children's scores;
// documents far apart come in order from later windows.
TEST(UnionScorerTest, EmitsEachDocumentOnceWithSummedScores) {
  SumUnion u(list(vec({1, 5, 5000, 9000}, {1.0f, 2.0f, 3.0f, 4.0f}), vec({5, 4095, 9000}, {0.5f, 1.0f, 1.0f}),
                  vec({4097}, {7.0f})));
  // The hint is 4, the length of the longest child, although six distinct documents come out. It
  // is an estimate and not a count.
  EXPECT_EQ(u.size_hint(), 4u);
  const std::vector<std::pair<DocId, Score>> expected = {{1, 1.0f},    {5, 2.5f},    {4095, 1.0f},
                                                         {4097, 7.0f}, {5000, 3.0f}, {9000, 5.0f}};
  EXPECT_EQ(drain(u), expected);
  // With summing turned off the children's scores are ignored and each document reports 0.
  PlainUnion plain(list(vec({1, 5}, {3.0f, 3.0f}), vec({5}, {2.0f})));
  EXPECT_EQ(drain(plain), (std::vector<std::pair<DocId, Score>>{{1, 0.0f}, {5, 0.0f}}));
}

TEST(UnionScorerTest, Seeks) {
  struct Case {
    DocId target;
    DocId expected;
    std::vector<DocId> rest;
  };
  const Case cases[] = {
      {0, 3, {3, 64, 70, 200, 5000, 5001}},         // not above the current: no move
      {3, 3, {3, 64, 70, 200, 5000, 5001}},
      {65, 70, {70, 200, 5000, 5001}},              // inside the window
      {201, 5000, {5000, 5001}},                    // inside the window, lands in a later one
      {4999, 5000, {5000, 5001}},                   // past the window
      {5001, 5001, {5001}},
      {6000, TERMINATED, {}},                       // past every child
  };
  for (const Case& c : cases) {
    // The children together hold 3, 64, 70, 200, 5000 and 5001, with 70 in two of them. Draining
    // after the seek begins with the document landed on, so a document lost or repeated by the
    // seek shows in the rest.
    SumUnion u(list(vec({3, 70, 5000}), vec({64, 200, 5001}), vec({70})));
    EXPECT_EQ(u.seek(c.target), c.expected) << c.target;
    EXPECT_EQ(drain_docs(u), c.rest) << c.target;
  }
  // Scores stay right after seeks inside the window.
  SumUnion u(list(vec({3, 70, 100}, {1.0f, 2.0f, 3.0f}), vec({4, 70, 100}, {1.0f, 4.0f, 5.0f})));
  EXPECT_EQ(u.seek(70), 70u);
  EXPECT_EQ(u.score(), 6.0f);
  EXPECT_EQ(u.advance(), 100u);
  EXPECT_EQ(u.score(), 8.0f);
}

TEST(UnionScorerTest, CountsDistinctDocuments) {
  // Eight or more entries across the children come down to 1, 2, 3, 4, 4100 and 9000, as shared
  // documents count once.
  SumUnion u(list(vec({1, 2, 3, 9000}), vec({2, 3, 4, 4100, 9000})));
  EXPECT_EQ(u.count_including_deleted(), 6u);
  // After one step the union is on 2. Counting includes the current document and leaves out the
  // one already passed, so 2, 3 and 8000 remain.
  SumUnion after_advance(list(vec({1, 2, 3}), vec({2, 8000})));
  after_advance.advance();
  EXPECT_EQ(after_advance.count_including_deleted(), 3u);
}

// Unions agree with a set union on random children, seeking and advancing.
TEST(UnionScorerTest, AgreesWithASetUnion) {
  // The fixed seed repeats the same cases on each run, so a failure can be reproduced. The
  // multiplication wraps modulo 2^32, which is defined for unsigned values.
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<Owned> children;
    std::map<DocId, Score> expected;
    const uint32_t num_children = 1 + next(4);
    for (uint32_t c = 0; c < num_children; ++c) {
      std::set<DocId> docs;
      // The set sorts the documents and drops duplicates. A child gets at most 59 documents and
      // may get none, so empty children are covered too.
      for (uint32_t k = next(60); k > 0; --k) docs.insert(next(20000));
      std::vector<Score> scores;
      for (DocId doc : docs) {
        // Scores are small whole numbers, at most 1 + 2 + 3 + 4 = 10 in total, so their float sums
        // are exact in whatever order the union adds them.
        scores.push_back(static_cast<Score>(c + 1));
        expected[doc] += static_cast<Score>(c + 1);
      }
      children.push_back(vec({docs.begin(), docs.end()}, scores));
    }
    SumUnion u(std::move(children));
    DocId target = 0;
    for (auto it = expected.begin(); it != expected.end();) {
      if (next(4) == 0) {
        // At the top of the loop the union stands on it->first. The target is that document or up
        // to 4999 beyond it, so the seek never asks to go back.
        target = it->first + next(5000);
        it = expected.lower_bound(target);
        const DocId want = it == expected.end() ? TERMINATED : it->first;
        ASSERT_EQ(u.seek(target), want);
        // Past the last document there is nothing left to compare, and the iterator must not be
        // read.
        if (it == expected.end()) break;
      }
      ASSERT_EQ(u.doc(), it->first);
      ASSERT_EQ(u.score(), it->second);
      ++it;
      u.advance();
    }
  }
}

TEST(IntersectionTest, AssemblyOrdersBySizeAndSkipsMissingDocuments) {
  EXPECT_TRUE(intersect_scorers({})->is<EmptyScorer>());
  Owned single = vec({4, 8});
  Scorer* raw = single.get();
  // A single scorer comes back as the very same object, without a wrapper.
  EXPECT_EQ(intersect_scorers(list(std::move(single))).get(), raw);
  EXPECT_TRUE(intersect_scorers(list(vec({1, 2}), vec({}))) ->is<EmptyScorer>());
  // Both children have documents but share none. Getting an EmptyScorer shows that the first
  // common document is looked for during assembly.
  EXPECT_TRUE(intersect_scorers(list(vec({1, 2}), vec({3, 4})))->is<EmptyScorer>());

  // Only the largest child lacks 7; scores: left + right + others, by size.
  Owned i = intersect_scorers(list(vec({1, 3, 5, 7, 9, 11}, {1, 1, 1, 100, 1, 1}), vec({3, 7, 11}, {10, 20, 30}),
                                   vec({3, 5, 7, 11}, {0.5f, 0.5f, 0.25f, 0.5f})));
  EXPECT_TRUE(i->is<BoxedIntersectionScorer>());
  EXPECT_EQ(i->size_hint(), 3u);
  // Documents 3, 7 and 11 are in all three children, while 5 is missing from the shortest. The
  // scores of the two shorter children are added first and the longest last, as in (20 + 0.25) +
  // 100 for 7.
  EXPECT_EQ(drain(*i), (std::vector<std::pair<DocId, Score>>{{3, (10.0f + 0.5f) + 1.0f}, {7, (20.0f + 0.25f) + 100.0f}, {11, (30.0f + 0.5f) + 1.0f}}));

  // Each of the two shorter children rejects a different candidate: 2 is missing from one and 3
  // from the other.
  Owned dropped = intersect_scorers(list(vec({1, 2, 3, 4}), vec({1, 2, 4}), vec({1, 3, 4})));
  EXPECT_EQ(drain_docs(*dropped), (std::vector<DocId>{1, 4}));
}

TEST(IntersectionTest, Seeks) {
  struct Case {
    DocId target;
    DocId expected;
  };
  // The common documents are 2, 6 and 10. A target of 3 exists in the first child only and moves
  // on to 6; 7 reaches 8 there, which the second child lacks, and ends at 10.
  const Case cases[] = {{0, 2}, {2, 2}, {3, 6}, {6, 6}, {7, 10}, {11, TERMINATED}};
  for (const Case& c : cases) {
    Owned i = intersect_scorers(list(vec({2, 3, 6, 8, 10}), vec({2, 5, 6, 10})));
    EXPECT_EQ(i->seek(c.target), c.expected) << c.target;
  }
}

// This lower-level function insists on two sets and throws, whereas intersect_scorers above
// accepts none or one.
TEST(IntersectionTest, FewerThanTwoDocSetsIsALogicError) {
  std::vector<VecScorer> one;
  one.emplace_back(std::vector<DocId>{1});
  try {
    (void)intersect_doc_sets(std::move(one));
    FAIL() << "accepted one document set";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "assertion failed: num_docsets >= 2");
  }
}

TEST(ExcludeScorerTest, RemovesTheExcludedDocuments) {
  struct Case {
    std::vector<DocId> underlying;
    std::vector<DocId> excluding;
    std::vector<DocId> expected;
  };
  // The first case starts with excluded documents, so the scorer has to skip them before its first
  // result. The others remove everything, mix hits with misses, and exclude nothing.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {1, 2}, {3, 4, 5}},
      {{1, 2, 3}, {1, 2, 3, 4}, {}},
      {{1, 4, 9}, {2, 3, 4, 10}, {1, 9}},
      {{1, 4}, {}, {1, 4}},
  };
  for (const Case& c : cases) {
    ExcludeScorer scorer(vec(c.underlying), vec(c.excluding));
    EXPECT_EQ(drain_docs(scorer), c.expected);
  }
  ExcludeScorer sought(vec({1, 3, 5, 7}), vec({5}));
  // The seek first reaches 5, which is excluded, and must go on to 7.
  EXPECT_EQ(sought.seek(4), 7u);
}

TEST(RequiredOptionalScorerTest, AddsTheOptionalScoreWhereItMatches) {
  auto optional = std::make_unique<VecScorer>(std::vector<DocId>{2, 3, 9}, std::vector<Score>{5.0f, 6.0f, 7.0f});
  // Kept to read the move counter after ownership has passed to the scorer, so it may be used only
  // while that scorer lives.
  VecScorer* optional_raw = optional.get();
  RequiredOptionalScorer scorer(vec({1, 3, 4, 9}, {1.0f, 1.0f, 1.0f, 1.0f}), std::move(optional));
  EXPECT_EQ(scorer.score(), 1.0f);
  EXPECT_EQ(optional_raw->moves, 0);  // 2 is beyond 1: left alone
  EXPECT_EQ(scorer.advance(), 3u);
  // The optional scorer is moved from 2 to 3 when the score is asked for, giving 1 + 6 = 7. Asking
  // again must neither move it nor add its score twice.
  EXPECT_EQ(scorer.score(), 7.0f);
  EXPECT_EQ(scorer.score(), 7.0f);
  EXPECT_EQ(optional_raw->moves, 1);  // scored twice, moved once
  EXPECT_EQ(scorer.seek(9), 9u);
  EXPECT_EQ(scorer.score(), 8.0f);
  RequiredOptionalScorer counted(vec({1, 3, 4, 9}), vec({2}));
  // The count comes from the required side alone: 2 is optional and does not become a match.
  EXPECT_EQ(counted.count_including_deleted(), 4u);
}

}  // namespace
}  // namespace korvane
