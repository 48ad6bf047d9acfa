#include "index_engine/query/block_wand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/query/term_weight.h"
#include "index_engine/query/intersection.h"
#include "index_engine/query/union_scorer.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"

namespace korvane {
namespace {

using testing::QueryIndex;
using testing::TestFields;

constexpr Score kLowest = -std::numeric_limits<Score>::max();

struct Rng {
  uint32_t state;
  uint32_t next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

// Documents of words "w0".."w5" with skewed frequencies and lengths; the
// segments differ in length so their average lengths differ. With
// `long_runs`, one document in 25 also repeats one word many times, so its
// frequency passes the length its norm stands for.
std::vector<testing::TestDoc> random_docs(Rng& rng, uint32_t num_docs, uint32_t extra_length,
                                          Field field = TestFields::body, bool long_runs = false) {
  std::vector<testing::TestDoc> docs(num_docs);
  for (auto& doc : docs) {
    std::string text;
    const uint32_t words = 1 + rng.next(6 + extra_length);
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t pick = rng.next(100);
      const uint32_t word = pick < 50 ? 0 : pick < 75 ? 1 : pick < 88 ? 2 : pick < 95 ? 3 : pick < 99 ? 4 : 5;
      text += "w" + std::to_string(word) + " ";
    }
    if (long_runs && rng.next(25) == 0) {
      const std::string word = "w" + std::to_string(rng.next(6)) + " ";
      for (uint32_t k = 30 + rng.next(60); k > 0; --k) text += word;
    }
    doc.text(field, text);
  }
  return docs;
}

std::unique_ptr<Query> term(uint32_t word, Field field = TestFields::body) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, "w" + std::to_string(word)),
                                     IndexRecordOption::Freq);
}

BooleanQuery should_terms(const std::vector<uint32_t>& words, Field field = TestFields::body) {
  std::vector<BooleanQuery::Clause> clauses;
  for (uint32_t word : words) clauses.emplace_back(Occur::Should, term(word, field));
  return BooleanQuery(std::move(clauses));
}

// The pruned traversal adds a document's term scores in its own order, the
// exhaustive union in the order of its children, so a score may differ in
// its last bits: the hits must agree score by score within that, and every
// hit clearly above the cut must be kept.
void expect_same_top(const ScoredAddresses& pruned, const ScoredAddresses& exhaustive, size_t limit) {
  const ScoredAddresses expected = testing::best_of(exhaustive, limit);
  ASSERT_EQ(pruned.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(pruned[i].first, expected[i].first, 1e-5f * std::max(1.0f, expected[i].first)) << i;
  }
  if (expected.empty()) return;
  const Score cut = expected.back().first + 1e-4f;
  for (const auto& hit : exhaustive) {
    if (hit.first <= cut) continue;
    EXPECT_NE(std::find_if(pruned.begin(), pruned.end(), [&](const auto& p) { return p.second == hit.second; }),
              pruned.end());
  }
}

// Unions of terms; a lone term, boosted or the only clause of a union;
// unions and terms required together, as a search with filters builds them.
std::vector<std::unique_ptr<Query>> pruned_queries(Field field) {
  std::vector<std::unique_ptr<Query>> out;
  for (const std::vector<uint32_t>& words :
       std::vector<std::vector<uint32_t>>{{0, 5}, {1, 2}, {0, 3, 4}, {4, 5}, {0, 1, 2, 3, 4, 5}, {1, 4, 1, 4}, {3, 3, 0}}) {
    out.push_back(std::make_unique<BooleanQuery>(should_terms(words, field)));
  }
  out.push_back(std::make_unique<BooleanQuery>(should_terms({3}, field)));
  out.push_back(std::make_unique<Boost>(term(2, field), 4.0f));
  const auto required = [&](std::unique_ptr<Query> lead, std::vector<uint32_t> words) {
    std::vector<BooleanQuery::Clause> clauses;
    clauses.emplace_back(Occur::Must, std::move(lead));
    for (uint32_t word : words) clauses.emplace_back(Occur::Must, term(word, field));
    return std::make_unique<BooleanQuery>(std::move(clauses));
  };
  out.push_back(required(std::make_unique<BooleanQuery>(should_terms({1, 4}, field)), {0}));
  out.push_back(required(std::make_unique<BooleanQuery>(should_terms({2, 3, 5}, field)), {0, 1}));
  out.push_back(required(std::make_unique<BooleanQuery>(should_terms({0, 1}, field)), {5}));
  out.push_back(required(std::make_unique<BooleanQuery>(should_terms({4}, field)), {0}));
  out.push_back(required(std::make_unique<BooleanQuery>(should_terms({2, 5, 2, 5}, field)), {1}));
  out.push_back(required(term(3, field), {1}));
  out.push_back(required(std::make_unique<Boost>(std::make_unique<BooleanQuery>(should_terms({1, 3}, field)), 2.0f), {0}));
  return out;
}

// Pruned top-k equals exhaustive top-k on random indexes of one and of
// several segments with different average lengths: over a field with norms
// and short documents, and over fields with and without norms holding long
// runs of one word.
TEST(BlockWandTest, PrunedTopDocsEqualExhaustiveOnes) {
  struct Variant {
    Field field;
    bool long_runs;
  };
  for (const Variant variant : {Variant{TestFields::body, false}, Variant{TestFields::body, true},
                                Variant{TestFields::freqs_no_norms, true}}) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
      Rng rng{seed * 7919u};
      QueryIndex index(TestFields::schema());
      const uint32_t segments = 1 + seed % 3;
      for (uint32_t s = 0; s < segments; ++s) {
        index.add_segment(random_docs(rng, 100 + rng.next(900), s * 12, variant.field, variant.long_runs),
                          s == 1 ? std::vector<uint32_t>{3, 77} : std::vector<uint32_t>{});
      }
      const Searcher searcher = index.searcher();
      for (const auto& built : pruned_queries(variant.field)) {
        const Query& query = *built;
        const ScoredAddresses exhaustive = testing::all_hits(searcher, query);
        for (size_t limit : {1u, 3u, 10u, 50u}) {
          auto pruned = searcher.search(query, TopDocs::with_limit(limit));
          ASSERT_TRUE(pruned) << pruned.error().debug();
          SCOPED_TRACE("field " + std::to_string(variant.field.field_id()) + " long runs " +
                       std::to_string(variant.long_runs) + " seed " + std::to_string(seed) + " limit " +
                       std::to_string(limit));
          expect_same_top(*pruned, exhaustive, limit);
        }
      }
    }
  }
}

// Few distinct texts, so most scores tie and the top k is decided by
// address, as the exhaustive order decides it. The block of a short text
// with one occurrence and a long one with three has a skip bound no document
// reaches. Each document also has a filter word, "f0" for most, "f1" for a
// tenth, required without frequencies as a search's folder filter is, or
// with them; the filter's text is longer in the first part of a segment, so
// its blocks there bound lower scores than later ones.
TEST(BlockWandTest, TiedScoresKeepTheSmallestAddresses) {
  const std::vector<std::string> texts{"w0", "w0 w1", "w0 w0 w0 w1 w2 w3", "w1 w2", "w0 w1 w2"};
  const auto required = [&](std::unique_ptr<Query> lead, std::string_view word,
                            IndexRecordOption option = IndexRecordOption::Basic) {
    std::vector<BooleanQuery::Clause> clauses;
    clauses.emplace_back(Occur::Must, std::move(lead));
    clauses.emplace_back(Occur::Must, std::make_unique<TermQuery>(Term::from_field_text(TestFields::freqs, word), option));
    return std::make_unique<BooleanQuery>(std::move(clauses));
  };
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Rng rng{seed * 104729u};
    QueryIndex index(TestFields::schema());
    for (uint32_t s = 0; s < 3; ++s) {
      std::vector<testing::TestDoc> docs(300 + rng.next(700));
      for (size_t d = 0; d < docs.size(); ++d) {
        docs[d].text(TestFields::body, texts[rng.next(static_cast<uint32_t>(texts.size()))]);
        const std::string word = rng.next(10) == 0 ? "f1" : "f0";
        docs[d].text(TestFields::freqs, d * 5 < docs.size() * 2 ? word + " x x x" : word);
      }
      index.add_segment(docs, s == 2 ? std::vector<uint32_t>{0, 5, 9} : std::vector<uint32_t>{});
    }
    const Searcher searcher = index.searcher();
    // Scores added in one order by both traversals: hits equal exactly.
    std::vector<std::unique_ptr<Query>> exact;
    exact.push_back(term(0));
    exact.push_back(required(term(0), "f0"));
    exact.push_back(required(term(2), "f1"));
    exact.push_back(required(term(0), "f0", IndexRecordOption::Freq));
    // Unions add in their own order: scores agree within rounding.
    std::vector<std::unique_ptr<Query>> close;
    close.push_back(std::make_unique<BooleanQuery>(should_terms({0, 1})));
    close.push_back(required(std::make_unique<BooleanQuery>(should_terms({0, 2})), "f0"));
    close.push_back(required(std::make_unique<BooleanQuery>(should_terms({1, 3})), "f1"));
    close.push_back(required(std::make_unique<BooleanQuery>(should_terms({0, 1})), "f0", IndexRecordOption::Freq));
    for (size_t limit : {1u, 10u, 100u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " limit " + std::to_string(limit));
      for (const auto& query : exact) {
        auto pruned = searcher.search(*query, TopDocs::with_limit(limit));
        ASSERT_TRUE(pruned) << pruned.error().debug();
        EXPECT_EQ(*pruned, testing::best_of(testing::all_hits(searcher, *query), limit));
      }
      for (const auto& query : close) {
        auto pruned = searcher.search(*query, TopDocs::with_limit(limit));
        ASSERT_TRUE(pruned) << pruned.error().debug();
        expect_same_top(*pruned, testing::all_hits(searcher, *query), limit);
      }
    }
  }
}

// Hits equal to the last bit of their scores, in the same order.
void expect_bit_identical(const ScoredAddresses& actual, const ScoredAddresses& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].second, expected[i].second) << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(actual[i].first), std::bit_cast<uint32_t>(expected[i].first))
        << i << ": " << actual[i].first << " against " << expected[i].first;
  }
}

// The pruned top k of `query` at several k are the best of `expected` (every
// hit, in address order), and so is every document's exhaustive score and
// its explanation's value, to the last bit.
void expect_exact(const Searcher& searcher, const Query& query, const ScoredAddresses& expected) {
  expect_bit_identical(testing::all_hits(searcher, query), expected);
  for (size_t limit : {1u, 7u, 20u, 100u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto pruned = searcher.search(query, TopDocs::with_limit(limit));
    ASSERT_TRUE(pruned) << pruned.error().debug();
    expect_bit_identical(*pruned, testing::best_of(expected, limit));
  }
  for (const auto& [score, address] : testing::best_of(expected, 20)) {
    auto explained = query.explain(searcher, address);
    ASSERT_TRUE(explained) << explained.error().debug();
    EXPECT_EQ(std::bit_cast<uint32_t>(explained->value), std::bit_cast<uint32_t>(score));
  }
}

// What a union of `clauses` scores each document, read from each clause
// alone: the clauses' own scores added from 0 in clause order, whatever
// clauses name the same term and whichever run out first.
ScoredAddresses clause_order_sums(const Searcher& searcher, const std::vector<std::unique_ptr<Query>>& clauses) {
  std::map<DocAddress, Score> sums;
  for (const auto& clause : clauses) {
    for (const auto& [score, address] : testing::all_hits(searcher, *clause)) sums[address] += score;
  }
  ScoredAddresses out;
  for (const auto& [address, score] : sums) out.emplace_back(score, address);
  return out;
}

std::unique_ptr<Query> boosted_term(uint32_t word, Score boost) {
  return std::make_unique<Boost>(term(word), boost);
}

std::vector<std::unique_ptr<Query>> clones(const std::vector<std::unique_ptr<Query>>& queries) {
  std::vector<std::unique_ptr<Query>> out;
  for (const auto& query : queries) out.push_back(query->clone_query());
  return out;
}

std::unique_ptr<Query> union_of(const std::vector<std::unique_ptr<Query>>& clauses) {
  std::vector<BooleanQuery::Clause> should;
  for (auto& clause : clones(clauses)) should.emplace_back(Occur::Should, std::move(clause));
  return std::make_unique<BooleanQuery>(std::move(should));
}

// Unions naming terms more than once, as a search's keyword names each of
// its forms twice, and unions of three or more terms whose rare ones run
// out early: a document scores its clauses' sum in clause order, pruned or
// not, whichever document the traversal reached first.
TEST(ExactScoresTest, UnionsAddTheirClausesInClauseOrder) {
  const std::vector<std::vector<uint32_t>> unions{{0, 1, 0, 1}, {1, 4, 1, 4}, {3, 3, 0},      {2, 5, 2, 5, 2},
                                                  {1, 2, 3, 1, 2, 3}, {0, 3, 4, 5}, {5, 4, 3, 2, 1}, {2, 2, 2, 2}};
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Rng rng{seed * 6151u};
    QueryIndex index(TestFields::schema());
    for (uint32_t s = 0; s < 1 + seed % 3; ++s) index.add_segment(random_docs(rng, 300 + rng.next(5000), s * 9));
    const Searcher searcher = index.searcher();
    for (const auto& words : unions) {
      for (const Score boost : {1.0f, 4.0f}) {
        std::vector<std::unique_ptr<Query>> clauses;
        for (uint32_t word : words) clauses.push_back(boosted_term(word, boost));
        SCOPED_TRACE("seed " + std::to_string(seed) + " union of " + std::to_string(words.size()) + " first " +
                     std::to_string(words[0]) + " boost " + std::to_string(boost));
        expect_exact(searcher, *union_of(clauses), clause_order_sums(searcher, clauses));
      }
    }
  }
}

// A union of terms required with further terms, as a search with both
// filters builds it: the pruned intersection adds its clauses in the order
// the intersection does, the union counting with the size hint it has once
// built (0 when its first window took every document).
TEST(ExactScoresTest, PrunedIntersectionsAddAsTheIntersection) {
  const auto required = [](std::unique_ptr<Query> lead, const std::vector<std::pair<Field, std::string>>& terms) {
    std::vector<BooleanQuery::Clause> clauses;
    clauses.emplace_back(Occur::Must, std::move(lead));
    for (const auto& [field, word] : terms) {
      const IndexRecordOption option = field == TestFields::tag ? IndexRecordOption::Basic : IndexRecordOption::Freq;
      clauses.emplace_back(Occur::Must, std::make_unique<TermQuery>(Term::from_field_text(field, word), option));
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
  };
  const std::vector<std::vector<uint32_t>> unions{{3, 4}, {2, 5}, {1, 3, 1, 3}, {4, 5, 3}, {2}};
  const std::vector<std::vector<std::pair<Field, std::string>>> filters{
      {{TestFields::body, "w0"}, {TestFields::body, "w1"}},
      {{TestFields::tag, "f0"}, {TestFields::tag, "e1"}},
      {{TestFields::tag, "e0"}, {TestFields::body, "w0"}, {TestFields::tag, "f1"}}};
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Rng rng{seed * 3571u};
    QueryIndex index(TestFields::schema());
    // Segments below one union window and above it.
    for (const uint32_t size : {600u, 300 + rng.next(300), 5000 + rng.next(6000)}) {
      std::vector<testing::TestDoc> docs = random_docs(rng, size, 0);
      for (auto& doc : docs) {
        doc.text(TestFields::tag, std::string(rng.next(3) == 0 ? "f1" : "f0") + (rng.next(4) == 0 ? " e1" : " e0"));
      }
      index.add_segment(docs);
    }
    const Searcher searcher = index.searcher();
    for (const auto& words : unions) {
      for (const auto& filter : filters) {
        std::vector<std::unique_ptr<Query>> clauses;
        for (uint32_t word : words) clauses.push_back(boosted_term(word, 4.0f));
        const auto query = required(union_of(clauses), filter);
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + query->debug());
        expect_exact(searcher, *query, testing::all_hits(searcher, *query));
      }
    }
  }
}

// A negative boost turns a block's bound from its skip data into the
// block's lowest score: pruning with it would pass over the best hits.
TEST(ExactScoresTest, NegativeBoostsKeepTheBestHits) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Rng rng{seed * 7727u};
    QueryIndex index(TestFields::schema());
    index.add_segment(random_docs(rng, 300, 4, TestFields::body, true));
    index.add_segment(random_docs(rng, 2000, 0));
    const Searcher searcher = index.searcher();
    std::vector<std::unique_ptr<Query>> queries;
    queries.push_back(boosted_term(1, -1.0f));
    queries.push_back(boosted_term(0, -0.5f));
    std::vector<std::unique_ptr<Query>> mixed;
    mixed.push_back(boosted_term(2, -1.0f));
    mixed.push_back(boosted_term(1, 2.0f));
    queries.push_back(union_of(mixed));
    std::vector<BooleanQuery::Clause> filtered;
    filtered.emplace_back(Occur::Must, boosted_term(3, -2.0f));
    filtered.emplace_back(Occur::Must, term(0));
    queries.push_back(std::make_unique<BooleanQuery>(std::move(filtered)));
    for (const auto& query : queries) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + query->debug());
      expect_exact(searcher, *query, testing::all_hits(searcher, *query));
    }
  }
}

// A union of "*" clauses matches every document with their constants added
// in clause order; required with two filter terms it is added where the
// union itself would be: its size hint is 0 once its first window took the
// whole segment. The reference is that union, built from its parts.
TEST(ExactScoresTest, UnionsOfTheStarScoreAndRankAsTheUnion) {
  const std::vector<std::vector<Score>> boost_lists{{4.0f, 4.0f}, {0.1f, 0.7f, 0.3f}, {4.0f}};
  for (const uint32_t size : {700u, 4096u, 4097u, 9000u}) {
    Rng rng{size};
    QueryIndex index(TestFields::schema());
    std::vector<testing::TestDoc> docs(size);
    for (auto& doc : docs) doc.text(TestFields::tag, std::string(rng.next(3) == 0 ? "d1" : "d0") + " e" + std::to_string(rng.next(5)));
    index.add_segment(docs);
    const Searcher searcher = index.searcher();
    const SegmentReader& reader = searcher.segment_reader(0);
    for (const auto& boosts : boost_lists) {
      std::vector<BooleanQuery::Clause> stars;
      for (Score boost : boosts) stars.emplace_back(Occur::Should, std::make_unique<Boost>(std::make_unique<AllQuery>(), boost));
      std::vector<BooleanQuery::Clause> clauses;
      clauses.emplace_back(Occur::Must, std::make_unique<BooleanQuery>(std::move(stars)));
      std::vector<std::unique_ptr<Scorer>> parts;
      if (boosts.size() == 1) {
        parts.push_back(std::make_unique<AllScorer>(size, boosts[0]));
      } else {
        std::vector<std::unique_ptr<Scorer>> children;
        for (Score boost : boosts) children.push_back(std::make_unique<AllScorer>(size, boost));
        parts.push_back(std::make_unique<UnionScorer<std::unique_ptr<Scorer>, true>>(std::move(children)));
      }
      for (const char* word : {"d1", "e3"}) {
        const Term filter = Term::from_field_text(TestFields::tag, word);
        clauses.emplace_back(Occur::Must, std::make_unique<TermQuery>(filter, IndexRecordOption::Basic));
        auto weight = TermWeight::build(searcher, filter, IndexRecordOption::Basic, true).value();
        parts.push_back(std::make_unique<TermScorer>(weight->term_scorer(reader, 1.0f).value()));
      }
      std::unique_ptr<Scorer> reference = intersect_scorers(std::move(parts));
      ScoredAddresses expected;
      for (DocId doc = reference->doc(); doc != TERMINATED; doc = reference->advance()) {
        expected.emplace_back(reference->score(), DocAddress{0, doc});
      }
      const BooleanQuery query(std::move(clauses));
      SCOPED_TRACE("size " + std::to_string(size) + " stars " + std::to_string(boosts.size()));
      expect_exact(searcher, query, expected);
    }
  }
}

class BlockWandThresholdTest : public ::testing::Test {
 protected:
  BlockWandThresholdTest() : index_(TestFields::schema()) {
    Rng rng{99};
    index_.add_segment(random_docs(rng, 700, 0));
  }

  std::vector<TermScorer> scorers(const Searcher& searcher, const std::vector<uint32_t>& words) const {
    std::vector<TermScorer> out;
    for (uint32_t word : words) {
      auto weight = TermWeight::build(searcher, Term::from_field_text(TestFields::body, "w" + std::to_string(word)),
                                      IndexRecordOption::Freq, true)
                        .value();
      out.push_back(weight->term_scorer(searcher.segment_reader(0), 1.0f).value());
    }
    return out;
  }

  QueryIndex index_;
};

TEST_F(BlockWandThresholdTest, LowestThresholdScoresEveryDocument) {
  const Searcher searcher = index_.searcher();
  const ScoredAddresses exhaustive = testing::all_hits(searcher, should_terms({0, 2}));
  ScoredAddresses seen;
  block_wand(scorers(searcher, {0, 2}), kLowest, [&](DocId doc, Score score) {
    seen.emplace_back(score, DocAddress{0, doc});
    return kLowest;
  });
  EXPECT_EQ(seen, exhaustive);
}

TEST_F(BlockWandThresholdTest, ThresholdAboveEveryBoundScoresNothing) {
  const Searcher searcher = index_.searcher();
  std::vector<TermScorer> terms = scorers(searcher, {0, 1});
  const Score bound = terms[0].max_score() + terms[1].max_score();
  int calls = 0;
  BlockWandStats stats;
  block_wand(std::move(terms), bound, [&](DocId, Score score) {
    ++calls;
    return score;
  }, &stats);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(stats.docs_scored, 0u);
  // One term whose every block bound is below the threshold: only the skip
  // data is walked.
  std::vector<TermScorer> single = scorers(searcher, {0});
  ASSERT_GT(single.front().size_hint(), 256u);
  BlockWandStats single_stats;
  block_wand_single_scorer(std::move(single.front()), 1e30f, [&](DocId, Score score) {
    ++calls;
    return score;
  }, &single_stats);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(single_stats.docs_scored, 0u);
  EXPECT_GE(single_stats.blocks_skipped, 2u);
}

// A threshold just below the best score: only the best documents are
// passed on, and documents without the rare term are never scored.
TEST_F(BlockWandThresholdTest, HighThresholdSkipsBlocks) {
  const Searcher searcher = index_.searcher();
  const ScoredAddresses exhaustive = testing::all_hits(searcher, should_terms({0, 5}));
  const Score top = testing::best_of(exhaustive, 1).front().first;
  const Score threshold = std::nextafter(top, kLowest);
  ScoredAddresses expected;
  for (const auto& hit : exhaustive) {
    if (hit.first == top) expected.push_back(hit);
  }
  BlockWandStats stats;
  ScoredAddresses seen;
  block_wand(scorers(searcher, {0, 5}), threshold, [&](DocId doc, Score score) {
    seen.emplace_back(score, DocAddress{0, doc});
    return threshold;
  }, &stats);
  EXPECT_EQ(seen, expected);
  EXPECT_LT(stats.docs_scored, exhaustive.size() / 2);
}

TEST_F(BlockWandThresholdTest, CallbackOnlyAboveTheThreshold) {
  const Searcher searcher = index_.searcher();
  // A fixed threshold: exactly the documents scoring strictly above it.
  const ScoredAddresses exhaustive = testing::all_hits(searcher, should_terms({0, 4}));
  Score median = exhaustive[exhaustive.size() / 2].first;
  ScoredAddresses expected;
  for (const auto& hit : exhaustive) {
    if (hit.first > median) expected.push_back(hit);
  }
  ScoredAddresses seen;
  block_wand(scorers(searcher, {0, 4}), median, [&](DocId doc, Score score) {
    seen.emplace_back(score, DocAddress{0, doc});
    return median;
  });
  EXPECT_EQ(seen, expected);
  seen.clear();
  const ScoredAddresses single_exhaustive = testing::all_hits(searcher, *term(1));
  median = single_exhaustive[single_exhaustive.size() / 2].first;
  expected.clear();
  for (const auto& hit : single_exhaustive) {
    if (hit.first > median) expected.push_back(hit);
  }
  block_wand_single_scorer(std::move(scorers(searcher, {1}).front()), median, [&](DocId doc, Score score) {
    seen.emplace_back(score, DocAddress{0, doc});
    return median;
  });
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace korvane
