/*
 * Runs boolean queries over a small index of two segments and compares them with what their term
 * queries give. Each query becomes a weight, the weight gives a scorer per segment, and the tests
 * look at both the hits and the concrete scorer type, because that type shows which traversal was
 * chosen. Top-document searches are held against the best of the full hit list, so a pruning step
 * that loses or misscores a document shows up. Counting and weights built without scoring are
 * checked separately, since they may leave out optional clauses.
 */
#include "index_engine/query/boolean_query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/boolean_weight.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/phrase_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/query/term_scorer.h"
#include "index_engine/query/union_scorer.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"
#include "index_engine/tests/query/vec_scorer.h"

namespace korvane {
namespace {

using testing::QueryIndex;
using testing::TestFields;
using testing::text_docs;
using Clauses = std::vector<BooleanQuery::Clause>;

// Asks for term frequencies, so a document that repeats the term, such as "a a b", can score
// differently from one that holds it once.
std::unique_ptr<Query> term(std::string_view text, Field field = TestFields::body) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, text), IndexRecordOption::Freq);
}

BooleanQuery boolean(std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses) {
  return BooleanQuery(std::move(clauses));
}

// These overloads append clauses one at a time because the queries are held by unique_ptr. A
// braced initializer list would have to copy its elements, which a unique_ptr does not allow.
Clauses clauses(Occur o1, std::unique_ptr<Query> q1) {
  Clauses out;
  out.emplace_back(o1, std::move(q1));
  return out;
}
Clauses clauses(Occur o1, std::unique_ptr<Query> q1, Occur o2, std::unique_ptr<Query> q2) {
  Clauses out = clauses(o1, std::move(q1));
  out.emplace_back(o2, std::move(q2));
  return out;
}
Clauses clauses(Occur o1, std::unique_ptr<Query> q1, Occur o2, std::unique_ptr<Query> q2, Occur o3,
                std::unique_ptr<Query> q3) {
  Clauses out = clauses(o1, std::move(q1), o2, std::move(q2));
  out.emplace_back(o3, std::move(q3));
  return out;
}

// Expected values below follow from these texts, with addresses written as {segment, document}. In
// segment 0, "a" is in 0, 1, 3, "b" in 0, 2, 3, "c" in 2, 3, 4 and "d" in 5. In segment 1, "a" is
// in 0, "b" in 0 and 2, and both "c" and "d" in 1. Adding or reordering a text changes counts and
// addresses in many tests.
class BooleanQueryTest : public ::testing::Test {
 protected:
  BooleanQueryTest() : index_(TestFields::schema()) {
    index_.add_segment(text_docs(TestFields::body, {"a b", "a", "b c", "a b c", "c", "d"}));
    index_.add_segment(text_docs(TestFields::body, {"a a b", "c d", "b"}));
  }
  Searcher searcher() const { return index_.searcher(); }
  QueryIndex index_;
};

TEST_F(BooleanQueryTest, NoClauseMatchesNothing) {
  const Searcher s = searcher();
  const BooleanQuery query({});
  auto weight = query.weight(s, true).value();
  // An empty query still hands out a scorer, one that is already at its end, so callers need no
  // special case for it.
  EXPECT_EQ(weight->scorer(s.segment_reader(0), 1.0f).value()->doc(), TERMINATED);
  EXPECT_EQ(query.count(s).value(), 0u);
  bool called = false;
  ASSERT_TRUE(weight->for_each(s.segment_reader(0), [&](DocId, Score) { called = true; }));
  EXPECT_FALSE(called);
  auto explanation = query.explain(s, {0, 0});
  ASSERT_FALSE(explanation);
  // Explaining a document that does not match is an error that names the document, not an
  // explanation with value zero.
  EXPECT_EQ(explanation.error(), EngineError::invalid_argument("Document #(0) does not match"));
}

// Exclusions only take documents away from what other clauses match. With nothing to take from,
// the result is empty and not "all documents but these", also when an excluded term such as "zz"
// is not in the index.
TEST_F(BooleanQueryTest, OnlyMustNotClausesMatchNothing) {
  const Searcher s = searcher();
  EXPECT_EQ(boolean(clauses(Occur::MustNot, term("a"))).count(s).value(), 0u);
  EXPECT_EQ(boolean(clauses(Occur::MustNot, term("a"), Occur::MustNot, term("zz"))).count(s).value(), 0u);
  EXPECT_TRUE(s.search(boolean(clauses(Occur::MustNot, term("a"), Occur::MustNot, term("b"))), TopDocs::with_limit(5))
                  .value()
                  .empty());
}

TEST_F(BooleanQueryTest, OneClauseBehavesLikeTheClause) {
  const Searcher s = searcher();
  for (Occur occur : {Occur::Should, Occur::Must}) {
    const BooleanQuery query = boolean(clauses(occur, term("a")));
    EXPECT_EQ(testing::all_hits(s, query), testing::all_hits(s, *term("a")));
    EXPECT_EQ(s.search(query, TopDocs::with_limit(3)).value(), s.search(*term("a"), TopDocs::with_limit(3)).value());
    // The scorer must be the clause's own TermScorer, with no union or intersection around it, so
    // a single clause keeps whatever a plain term search can do.
    auto scorer = query.weight(s, true).value()->scorer(s.segment_reader(0), 2.0f).value();
    EXPECT_TRUE(scorer->is<TermScorer>());
  }
}

TEST_F(BooleanQueryTest, ShouldUnionSumsScores) {
  const Searcher s = searcher();
  const BooleanQuery query = boolean(clauses(Occur::Should, term("a"), Occur::Should, term("c")));
  const ScoredAddresses a = testing::all_hits(s, *term("a"));
  const ScoredAddresses c = testing::all_hits(s, *term("c"));
  // The expected scores are added up by address. Only {0, 3} holds both terms, so the map has 4 +
  // 4 - 1 = 7 entries. A sum of two floats does not depend on their order, which makes the exact
  // comparison sound.
  std::map<DocAddress, Score> expected;
  for (const auto& [score, address] : a) expected[address] += score;
  for (const auto& [score, address] : c) expected[address] += score;
  std::map<DocAddress, Score> actual;
  for (const auto& [score, address] : testing::all_hits(s, query)) actual[address] = score;
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(query.count(s).value(), expected.size());
  // The pruned top documents agree.
  EXPECT_EQ(s.search(query, TopDocs::with_limit(4)).value(), testing::best_of(testing::all_hits(s, query), 4));
}

TEST_F(BooleanQueryTest, MustWithShould) {
  const Searcher s = searcher();
  const BooleanQuery query = boolean(clauses(Occur::Must, term("b"), Occur::Should, term("c")));
  // Matches are those of "b"; "c" adds where present.
  const ScoredAddresses hits = testing::all_hits(s, query);
  const ScoredAddresses b = testing::all_hits(s, *term("b"));
  // This must stop the test on a mismatch, because the loop below pairs hits[i] with b[i] by
  // position.
  ASSERT_EQ(testing::addresses(hits), testing::addresses(b));
  const ScoredAddresses c = testing::all_hits(s, *term("c"));
  std::map<DocAddress, Score> c_scores;
  for (const auto& [score, address] : c) c_scores[address] = score;
  for (size_t i = 0; i < hits.size(); ++i) {
    const auto found = c_scores.find(hits[i].second);
    // Of the five documents with "b" only {0, 2} and {0, 3} also hold "c". The other three must
    // keep the bare score of "b".
    EXPECT_EQ(hits[i].first, found == c_scores.end() ? b[i].first : b[i].first + found->second);
  }
  // Without scoring the `Should` clause is ignored.
  EXPECT_EQ(query.count(s).value(), 5u);
  auto counting = query.weight(s, false).value()->scorer(s.segment_reader(0), 1.0f).value();
  EXPECT_EQ(testing::drain_docs(*counting), (std::vector<DocId>{0, 2, 3}));

  // Document 2 is "b c", so both clauses appear in the sum. Document 0 is "a b": the clause that
  // does not match is left out of the details and is not listed with a zero.
  auto explanation = query.explain(s, {0, 2}).value();
  EXPECT_EQ(explanation.description, "BooleanClause. Sum of ...");
  EXPECT_EQ(explanation.details.size(), 2u);
  auto only_b = query.explain(s, {0, 0}).value();
  ASSERT_EQ(only_b.details.size(), 1u);
  EXPECT_EQ(only_b.details[0], term("b")->explain(s, {0, 0}).value());
  // A weight built without scoring has no parts to show, so a matching document gets the constant
  // 1.
  auto no_scoring = query.weight(s, false).value()->explain(s.segment_reader(0), 0).value();
  EXPECT_EQ(no_scoring, Explanation::make("BooleanQuery with no scoring", 1.0f));
}

TEST_F(BooleanQueryTest, MustNotExcludes) {
  const Searcher s = searcher();
  // "a" matches four documents and {0, 3}, "a b c", is taken out by "c".
  EXPECT_EQ(testing::addresses(testing::all_hits(s, boolean(clauses(Occur::Must, term("a"), Occur::MustNot, term("c"))))),
            (std::vector<DocAddress>{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_EQ(boolean(clauses(Occur::Must, term("c"), Occur::MustNot, term("c"))).count(s).value(), 0u);
  // The union of "a" and "d" has six documents. Removing those with "b", which are {0, 0}, {0, 3}
  // and {1, 0}, leaves three.
  EXPECT_EQ(boolean(clauses(Occur::Should, term("a"), Occur::Should, term("d"), Occur::MustNot, term("b"))).count(s).value(),
            3u);
}

// A term named twice among the `Should` clauses is read once and counts
// twice: every document of it scores its term score added to itself, in
// pruned and exhaustive searches alike; a copy with another factor is a
// clause of its own.
TEST_F(BooleanQueryTest, RepeatedShouldTermCountsInItsFirstClause) {
  const Searcher s = searcher();
  const ScoredAddresses alone = testing::all_hits(s, *term("a"));
  ASSERT_FALSE(alone.empty());
  const BooleanQuery twice = boolean(clauses(Occur::Should, term("a"), Occur::Should, term("a")));
  const ScoredAddresses doubled = testing::all_hits(s, twice);
  ASSERT_EQ(doubled.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(doubled[i].second, alone[i].second);
    EXPECT_EQ(doubled[i].first, alone[i].first + alone[i].first) << i;
  }
  EXPECT_EQ(s.search(twice, TopDocs::with_limit(3)).value(), testing::best_of(doubled, 3));
  auto scorer = twice.weight(s, true).value()->scorer(s.segment_reader(0), 1.0f).value();
  ASSERT_TRUE(scorer->is<TermScorer>());
  // The two clauses have become one scorer that remembers its count, so no union is built and the
  // postings are not walked twice.
  EXPECT_EQ(scorer->as<TermScorer>()->copies(), 2u);

  // The copy of "a" with factor 2 cannot be folded into the first one, as its score differs. The
  // boosted term still counts as a term scorer, so the union stays of the typed kind.
  const BooleanQuery mixed = boolean(clauses(Occur::Should, term("a"), Occur::Should, term("b"), Occur::Should,
                                             std::make_unique<Boost>(term("a"), 2.0f)));
  scorer = mixed.weight(s, true).value()->scorer(s.segment_reader(0), 1.0f).value();
  EXPECT_TRUE((scorer->is<UnionScorer<TermScorer, true>>()));
  const ScoredAddresses mixed_hits = testing::all_hits(s, mixed);
  EXPECT_EQ(s.search(mixed, TopDocs::with_limit(2)).value().size(), std::min<size_t>(2, mixed_hits.size()));
}

// Small segments are first asked whether the query can match there at all;
// the answer must never drop a match. A repeated term has no weight of its
// own after its first copy, also when that copy is absent from a segment.
TEST_F(BooleanQueryTest, SegmentsThatCannotMatchArePassedOverAndNoMatchIsLost) {
  // This becomes segment 2, the one without "a", and has to be added before the searcher is taken.
  index_.add_segment(text_docs(TestFields::body, {"d", "c d", "b b"}));
  const Searcher s = searcher();
  // Names each query for the failure message. The list is filled step by step since the clauses
  // can only be moved.
  const auto cases = [&] {
    std::vector<std::pair<std::string, BooleanQuery>> out;
    out.emplace_back("a a", boolean(clauses(Occur::Should, term("a"), Occur::Should, term("a"))));
    // The absent term comes first and twice, so its copies must not hide that "d" can still match.
    out.emplace_back("zz zz d", boolean(clauses(Occur::Should, term("zz"), Occur::Should, term("zz"), Occur::Should,
                                                term("d"))));
    out.emplace_back("zz zz", boolean(clauses(Occur::Should, term("zz"), Occur::Should, term("zz"))));
    // Segments 0 and 1 hold both terms but never in one document. A segment that may match can
    // thus turn out to have no hits, and that is allowed.
    out.emplace_back("+a +d", boolean(clauses(Occur::Must, term("a"), Occur::Must, term("d"))));
    out.emplace_back("+c d", boolean(clauses(Occur::Must, term("c"), Occur::Should, term("d"))));
    out.emplace_back("+zz a", boolean(clauses(Occur::Must, term("zz"), Occur::Should, term("a"))));
    out.emplace_back("b -d", boolean(clauses(Occur::Should, term("b"), Occur::MustNot, term("d"))));
    // Puts the repeated term inside a required clause, so the answer of the inner query has to
    // pass correctly through the outer one.
    out.emplace_back("+(a a) +b", boolean(clauses(Occur::Must, std::make_unique<BooleanQuery>(boolean(clauses(
                                                                     Occur::Should, term("a"), Occur::Should, term("a")))),
                                                  Occur::Must, term("b"))));
    return out;
  }();
  for (const auto& [name, query] : cases) {
    // None of these queries has more than 10 hits, so the limit cuts nothing off and a document
    // lost with its segment would show.
    EXPECT_EQ(s.search(query, TopDocs::with_limit(10)).value(), testing::best_of(testing::all_hits(s, query), 10))
        << name;
  }
  // The segment without "a" cannot match a union of its copies.
  auto weight = cases[0].second.weight(s, true).value();
  EXPECT_TRUE(weight->may_match(s.segment_reader(0)).value());
  EXPECT_FALSE(weight->may_match(s.segment_reader(2)).value());
  // Both copies are of a term that is in no segment, so even the first copy cannot match. In the
  // next check "d" alone is enough for segment 2.
  EXPECT_FALSE(cases[2].second.weight(s, true).value()->may_match(s.segment_reader(0)).value());
  EXPECT_TRUE(cases[1].second.weight(s, true).value()->may_match(s.segment_reader(2)).value());
}

TEST_F(BooleanQueryTest, ShouldTermAbsentFromOneSegment) {
  const Searcher s = searcher();
  // A term absent from the segment matches nothing there and leaves the
  // union, so the terms left keep the pruned traversal (an empty postings
  // list reads no frequencies and would box the union): the same hits.
  const BooleanQuery with_absent = boolean(clauses(Occur::Should, term("a"), Occur::Should, term("zz")));
  EXPECT_EQ(s.search(with_absent, TopDocs::with_limit(10)).value(), testing::best_of(testing::all_hits(s, *term("a")), 10));
  auto scorer = with_absent.weight(s, true).value()->scorer(s.segment_reader(0), 1.0f).value();
  // Once "zz" is gone a single clause is left, and it is returned unwrapped just as if it had been
  // the only one.
  EXPECT_TRUE(scorer->is<TermScorer>());
  const BooleanQuery two_with_absent =
      boolean(clauses(Occur::Should, term("a"), Occur::Should, term("zz"), Occur::Should, term("b")));
  EXPECT_EQ(s.search(two_with_absent, TopDocs::with_limit(10)).value(),
            testing::best_of(testing::all_hits(s, two_with_absent), 10));
  scorer = two_with_absent.weight(s, true).value()->scorer(s.segment_reader(0), 1.0f).value();
  // Two terms remain after "zz" is dropped, so the result is a union, and of the typed kind.
  EXPECT_TRUE((scorer->is<UnionScorer<TermScorer, true>>()));
}

// Excluded terms are collected along with the others, so a caller that uses this list to prepare
// terms also gets those needed for the exclusion. The debug text also pins the order of the
// clauses, and a clone must print the same.
TEST_F(BooleanQueryTest, QueryTermsIncludeMustNotTerms) {
  const BooleanQuery query = boolean(clauses(Occur::Should, term("a"), Occur::MustNot, term("b")));
  std::map<Term, bool> terms;
  query.query_terms(terms);
  EXPECT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms.count(Term::from_field_text(TestFields::body, "b")), 1u);
  EXPECT_EQ(query.debug(),
            "BooleanQuery { subqueries: [(Should, TermQuery(Term(type=Str, field=0, \"a\"))), (MustNot, "
            "TermQuery(Term(type=Str, field=0, \"b\")))] }");
  EXPECT_EQ(query.clone_query()->debug(), query.debug());
}

TEST_F(BooleanQueryTest, UnionKindsFollowTheClauses) {
  const Searcher s = searcher();
  const SegmentReader& reader = s.segment_reader(0);
  // Compares the exact dynamic type of the scorer. The second template argument of the union
  // follows the scoring flag, so a wrong choice there would show here even if the hits agreed.
  auto kind_of = [&](const BooleanQuery& query, bool scoring) {
    return query.weight(s, scoring).value()->scorer(reader, 1.0f).value()->type_id();
  };
  EXPECT_EQ(kind_of(boolean(clauses(Occur::Should, term("a"), Occur::Should, term("b"))), true),
            std::type_index(typeid(UnionScorer<TermScorer, true>)));
  EXPECT_EQ(kind_of(boolean(clauses(Occur::Should, term("a"), Occur::Should, term("b"))), false),
            std::type_index(typeid(UnionScorer<TermScorer, false>)));
  // One clause that is not a term is enough to give up the typed union and go through the Scorer
  // interface for all children.
  EXPECT_EQ(kind_of(boolean(clauses(Occur::Should, term("a"), Occur::Should, std::make_unique<AllQuery>())), true),
            std::type_index(typeid(UnionScorer<std::unique_ptr<Scorer>, true>)));
}

}  // namespace
}  // namespace korvane
