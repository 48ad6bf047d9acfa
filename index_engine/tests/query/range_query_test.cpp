/*
 * Tests range queries over indexed numbers, and the bit-set document set that walks and seeks over
 * ids. A range matches a document when at least one of its terms lies between the bounds, and each
 * match scores the same constant, scaled by a boost. The fixture's three segments mix
 * multi-valued, missing, deleted and absent documents, so the expected counts depend on each of
 * these. The last tests use bit sets directly, without an index.
 */
#include "index_engine/query/range_query.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/bitset_doc_set.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"
#include "index_engine/tests/query/vec_scorer.h"

namespace korvane {
namespace {

using testing::QueryIndex;
using testing::TestDoc;
using testing::TestFields;

// Short forms for the case table: inc keeps the bound's own value in the range, exc leaves it out.
TermBound inc(uint64_t v) { return TermBound::included(Term::from_field_u64(TestFields::num, v)); }
TermBound exc(uint64_t v) { return TermBound::excluded(Term::from_field_u64(TestFields::num, v)); }
TermBound unbounded() { return TermBound::unbounded(); }

RangeQuery num_range(TermBound left, TermBound right) {
  return RangeQuery::new_term_bounds(TestFields::num, Type::U64, left, right);
}

std::vector<DocAddress> matches(const Searcher& searcher, const Query& query) {
  return testing::addresses(testing::all_hits(searcher, query));
}

class RangeQueryTest : public ::testing::Test {
 protected:
  // The first segment holds one-off cases, with document 4 lacking a number. In the second, even
  // documents hold 11 and odd ones 1000; document 0 is deleted, leaving 99 elevens and 100
  // thousands. The third has no documents and must be passed over without an error.
  RangeQueryTest() : index_(TestFields::schema()) {
    std::vector<TestDoc> first(6);
    first[0].u64(TestFields::num, 5);
    first[1].u64(TestFields::num, 10);
    first[2].u64(TestFields::num, 10).u64(TestFields::num, 12);  // multi-valued
    first[3].u64(TestFields::num, 300);
    first[4].text(TestFields::body, "no number");
    first[5].u64(TestFields::num, 7).u64(TestFields::num, 11);
    index_.add_segment(first);
    std::vector<TestDoc> second(200);
    for (uint32_t d = 0; d < second.size(); ++d) second[d].u64(TestFields::num, d % 2 == 0 ? 11 : 1000);
    index_.add_segment(second, {0});
    index_.add_segment({});
  }
  QueryIndex index_;
};

TEST_F(RangeQueryTest, MatchesDocumentsWithATermBetweenTheBounds) {
  const Searcher searcher = index_.searcher();
  struct Case {
    RangeQuery query;
    std::vector<DocAddress> first_segment;
    size_t count;
  };
  // Document 2 holds both 10 and 12 but counts once for the range from 10 to 12; excluding 10
  // keeps it through its 12. No integer lies strictly between 10 and 11. The fully unbounded range
  // still leaves out document 4, which has no term in the field, giving 5 + 199.
  const Case cases[] = {
      {num_range(inc(10), inc(12)), {{0, 1}, {0, 2}, {0, 5}}, 3 + 99},
      {num_range(exc(10), inc(12)), {{0, 2}, {0, 5}}, 2 + 99},
      {num_range(inc(5), exc(10)), {{0, 0}, {0, 5}}, 2},
      {num_range(exc(10), exc(11)), {}, 0},
      {num_range(inc(12), inc(10)), {}, 0},  // lower above upper
      {num_range(unbounded(), unbounded()), {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 5}}, 5 + 199},
      {num_range(inc(301), unbounded()), {}, 100},
  };
  for (const Case& c : cases) {
    std::vector<DocAddress> first;
    for (const DocAddress& address : matches(searcher, c.query)) {
      // Just the first segment is compared address by address; the count below covers the long
      // second one.
      if (address.segment_ord == 0) first.push_back(address);
    }
    EXPECT_EQ(first, c.first_segment) << c.query.debug();
    EXPECT_EQ(c.query.count(searcher).value(), c.count) << c.query.debug();
  }
}

TEST_F(RangeQueryTest, ScoresAreTheBoostAndExplainIsOne) {
  const Searcher searcher = index_.searcher();
  const Boost boosted(std::make_unique<RangeQuery>(num_range(inc(10), inc(12))), 3.0f);
  // The unboosted score is 1.0 whatever the value matched, so a boost of 3 gives exactly 3.0.
  for (const auto& hit : testing::all_hits(searcher, boosted)) EXPECT_EQ(hit.first, 3.0f);
  for (const auto& hit : testing::all_hits(searcher, num_range(inc(10), inc(12)))) EXPECT_EQ(hit.first, 1.0f);
  auto explanation = num_range(inc(10), inc(12)).explain(searcher, {0, 1});
  ASSERT_TRUE(explanation);
  EXPECT_EQ(*explanation, Explanation::make("RangeQuery", 1.0f));
  // Document 0 holds 5, below the lower bound of 10.
  auto outside = num_range(inc(10), inc(12)).explain(searcher, {0, 0});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), EngineError::invalid_argument("Document #(0) does not match"));
}

TEST_F(RangeQueryTest, TypeMismatchAndUnindexedFields) {
  const Searcher searcher = index_.searcher();
  // With two open bounds there is no term to check, so construction succeeds and the wrong type is
  // found when the weight looks up the field in the schema.
  const RangeQuery wrong_type = RangeQuery::new_term_bounds(
      TestFields::signed_num, Type::U64, TermBound::unbounded(), TermBound::unbounded());
  auto weight = wrong_type.weight(searcher, true);
  ASSERT_FALSE(weight);
  EXPECT_EQ(weight.error(),
            EngineError::schema_error("Create a range query of the type U64, when the field given was of type I64"));

  // A text field that is not indexed: no term, no match, in every segment.
  const RangeQuery unindexed = RangeQuery::new_term_bounds(TestFields::off, Type::Str, TermBound::unbounded(),
                                                           TermBound::unbounded());
  EXPECT_EQ(unindexed.count(searcher).value(), 0u);

  // Here a bound's term belongs to another field than the query's, which the constructor can see
  // by itself, so it throws before any searcher is involved.
  EXPECT_THROW((void)RangeQuery::new_term_bounds(TestFields::num, Type::U64,
                                                 TermBound::included(Term::from_field_u64(TestFields::signed_num, 1)),
                                                 TermBound::unbounded()),
               std::logic_error);
}

TEST_F(RangeQueryTest, SignedRangesFollowNumericOrder) {
  QueryIndex index(TestFields::schema());
  std::vector<TestDoc> docs(4);
  docs[0].i64(TestFields::signed_num, -5);
  docs[1].i64(TestFields::signed_num, 0);
  docs[2].i64(TestFields::signed_num, 3);
  docs[3].i64(TestFields::signed_num, -100);
  index.add_segment(docs);
  const Searcher searcher = index.searcher();
  // From -10 to 0 the values -5 and 0 match, while 3 and -100 do not. Terms are compared as bytes,
  // and plain two's complement bytes would sort -10 above 0 and leave the range empty, so the
  // encoding has to keep numeric order.
  const RangeQuery query = RangeQuery::new_term_bounds(
      TestFields::signed_num, Type::I64, TermBound::included(Term::from_field_i64(TestFields::signed_num, -10)),
      TermBound::included(Term::from_field_i64(TestFields::signed_num, 0)));
  EXPECT_EQ(matches(searcher, query), (std::vector<DocAddress>{{0, 0}, {0, 1}}));
}

TEST(RangeQueryDebugTest, Text) {
  const RangeQuery query = RangeQuery::new_term_bounds(
      TestFields::num, Type::U64, TermBound::included(Term::from_field_u64(TestFields::num, 258)), TermBound::unbounded());
  // Bounds print as the term's eight value bytes, highest first: 258 is 1 * 256 + 2, hence the
  // final 1, 2.
  EXPECT_EQ(query.debug(),
            "RangeQuery { field: Field(4), value_type: U64, left_bound: Included([0, 0, 0, 0, 0, 0, 1, 2]), "
            "right_bound: Unbounded }");
  EXPECT_EQ(query.clone_query()->debug(), query.debug());
}

BitSet bits(uint32_t max_value, const std::vector<uint32_t>& docs) {
  BitSet set = BitSet::with_max_value(max_value);
  for (uint32_t doc : docs) set.insert(doc);
  return set;
}

TEST(BitSetDocSetTest, WalksAndSeeks) {
  // A capacity of zero and a set without members must both start out at TERMINATED, without
  // needing a first advance.
  BitSetDocSet empty = BitSetDocSet::from_bitset(BitSet::with_max_value(0));
  EXPECT_EQ(empty.doc(), TERMINATED);
  EXPECT_EQ(empty.advance(), TERMINATED);
  BitSetDocSet none = BitSetDocSet::from_bitset(bits(100, {}));
  EXPECT_EQ(none.doc(), TERMINATED);

  // The ids include the lowest possible one, neighbours on both sides of 64, and 199, the last
  // that fits a capacity of 200.
  const std::vector<uint32_t> docs = {0, 3, 63, 64, 130, 199};
  BitSetDocSet all = BitSetDocSet::from_bitset(bits(200, docs));
  EXPECT_EQ(all.size_hint(), 6u);
  EXPECT_EQ(testing::drain_docs(all), docs);
  struct Case {
    DocId target;
    DocId expected;
    std::vector<DocId> rest;
  };
  // Each target gives the first id at or after it, so 4 leads to 63 and 65 to 130. A target equal
  // to the capacity or far beyond it ends the set instead of reading outside the bits.
  const Case cases[] = {
      {0, 0, {0, 3, 63, 64, 130, 199}}, {4, 63, {63, 64, 130, 199}}, {64, 64, {64, 130, 199}},
      {65, 130, {130, 199}},            {199, 199, {199}},           {200, TERMINATED, {}},
      {5000, TERMINATED, {}},
  };
  for (const Case& c : cases) {
    BitSetDocSet set = BitSetDocSet::from_bitset(bits(200, docs));
    EXPECT_EQ(set.seek(c.target), c.expected) << c.target;
    // Draining after the seek shows that the id sought is still the current one and that none
    // behind it comes back.
    EXPECT_EQ(testing::drain_docs(set), c.rest) << c.target;
  }
  BitSetDocSet counted = BitSetDocSet::from_bitset(bits(200, docs));
  // Moves past id 0, so counting from the current document finds 5 of the 6.
  counted.advance();
  EXPECT_EQ(counted.count_including_deleted(), 5u);
}

}  // namespace
}  // namespace korvane
