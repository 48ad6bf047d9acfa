/*
 * Tests phrase matching from the query object down to scores, over small pre-tokenized indexes. A
 * phrase is a list of terms with offsets, and a document matches when its terms stand at positions
 * with the same differences. The query makes a weight, which checks that the field has positions,
 * and the weight makes a scorer per segment that counts the phrase's occurrences as a term
 * frequency for BM25. Other tests cover rejected input, deleted documents and the debug text.
 */
#include "index_engine/query/phrase_query.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/phrase_weight.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"
#include "index_engine/tests/query/vec_scorer.h"

namespace korvane {
namespace {

using testing::QueryIndex;
using testing::TestFields;
using testing::text_docs;

// Offsets are passed on in the order given, without sorting, so that a test can hand the query its
// terms out of order.
PhraseQuery phrase(std::vector<std::pair<uint64_t, std::string>> words, Field field = TestFields::body) {
  std::vector<PhraseQuery::PhraseTerm> terms;
  for (const auto& [offset, word] : words) terms.emplace_back(offset, Term::from_field_text(field, word));
  return PhraseQuery::new_with_offset(std::move(terms));
}

// Segment ordinals are dropped here, so the result is unambiguous just for an index of one
// segment.
std::vector<DocId> matches(const Searcher& searcher, const PhraseQuery& query) {
  std::vector<DocId> docs;
  for (const auto& hit : testing::all_hits(searcher, query)) docs.push_back(hit.second.doc_id);
  return docs;
}

TEST(PhraseQueryTest, MatchesTermsAtTheirRelativePositions) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {
                                                    "a a a",          // 0
                                                    "a b c",          // 1
                                                    "c b a",          // 2
                                                    "x x x x x a z c",  // 3: a at 5, c at 7
                                                    "x x x x x a c",  // 4: a at 5, c at 6
                                                    "a x b x c",      // 5: present, never adjacent
                                                }));
  const Searcher searcher = index.searcher();
  struct Case {
    std::vector<std::pair<uint64_t, std::string>> words;
    std::vector<DocId> expected;
  };
  // For b at 0 and a at 1, document 2 matches because "c b a" has b at position 1 and a at 2. Two
  // different words at one offset find nothing, since each position here holds one word, and a
  // word missing from the index gives an empty result, not an error.
  const Case cases[] = {
      {{{0, "a"}, {1, "a"}}, {0}},
      {{{0, "a"}, {1, "b"}, {2, "c"}}, {1}},
      {{{2, "c"}, {0, "a"}, {1, "b"}}, {1}},  // out of order: sorted by offset
      {{{0, "a"}, {2, "c"}}, {1, 3}},          // a gap takes any one word
      {{{0, "b"}, {1, "a"}}, {2}},
      {{{0, "a"}, {0, "a"}}, {0, 1, 2, 3, 4, 5}},  // equal offsets: both at one position
      {{{0, "a"}, {0, "b"}}, {}},
      {{{0, "a"}, {1, "zz"}}, {}},
  };
  for (const Case& c : cases) {
    const PhraseQuery query = phrase(c.words);
    EXPECT_EQ(matches(searcher, query), c.expected) << query.debug();
    // Counting goes through a separate call from the scored walk above, and both must agree on the
    // number of documents.
    EXPECT_EQ(query.count(searcher).value(), c.expected.size()) << query.debug();
  }
}

TEST(PhraseQueryTest, PhraseCountIsTheTermFrequency) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a a a", "a a x", "a x a"}));
  const Searcher searcher = index.searcher();
  const PhraseQuery query = phrase({{0, "a"}, {1, "a"}});
  auto weight = query.weight(searcher, true).value();
  auto* phrase_weight = dynamic_cast<PhraseWeight*>(weight.get());
  ASSERT_NE(phrase_weight, nullptr);
  // The concrete weight is needed to reach the phrase scorer, whose phrase count the general
  // Scorer interface does not offer.
  auto scorer = phrase_weight->phrase_scorer(searcher.segment_reader(0), 1.0f).value();
  ASSERT_TRUE(scorer);
  EXPECT_EQ(scorer->doc(), 0u);
  // Occurrences may overlap: "a a a" holds the phrase at positions 0 and 1, so the count is 2.
  EXPECT_EQ(scorer->phrase_count(), 2u);
  EXPECT_EQ(scorer->advance(), 1u);
  EXPECT_EQ(scorer->phrase_count(), 1u);
  // Document 2, "a x a", has the word twice but never side by side, so the scorer passes over it
  // to the end.
  EXPECT_EQ(scorer->advance(), TERMINATED);

  // Equal lengths: twice the phrase scores as frequency 2, once as 1.
  const ScoredAddresses hits = testing::all_hits(searcher, query);
  ASSERT_EQ(hits.size(), 2u);
  const Term a = Term::from_field_text(TestFields::body, "a");
  // The term is listed twice because the phrase uses it twice, and the weight is built from one
  // entry per phrase term. Both documents are three words long, so the first argument of score is
  // 3 for each and just the frequency differs.
  const Bm25Weight bm25 = Bm25Weight::for_terms(searcher, std::vector<Term>{a, a}).value();
  EXPECT_EQ(hits[0].first, bm25.score(3, 2));
  EXPECT_EQ(hits[1].first, bm25.score(3, 1));

  auto explanation = query.explain(searcher, {0, 0}).value();
  EXPECT_EQ(explanation.description, "Phrase Scorer");
  EXPECT_EQ(explanation.value, hits[0].first);
  EXPECT_EQ(explanation.details, std::vector<Explanation>{bm25.explain(3, 2)});
  EXPECT_EQ(bm25.idf_explain().description, "idf");
  // Explaining a document that holds the words but not the phrase gives an error result, not an
  // explanation with value zero.
  auto not_in_order = query.explain(searcher, {0, 2});
  ASSERT_FALSE(not_in_order);
  EXPECT_EQ(not_in_order.error(), EngineError::invalid_argument("Document #(2) does not match"));
}

TEST(PhraseQueryTest, FieldsWithoutPositionsFail) {
  QueryIndex index(TestFields::schema());
  // The index has no segment, so the failure must come from the schema check while the weight is
  // made, before any postings are read.
  const Searcher searcher = index.searcher();
  struct Case {
    Field field;
    const char* name;
  };
  // The three fields lack positions for different reasons: one stores frequencies at most, one
  // document ids alone, and one is not indexed at all.
  const Case cases[] = {{TestFields::freqs, "freqs"}, {TestFields::tag, "tag"}, {TestFields::off, "off"}};
  for (const Case& c : cases) {
    auto weight = phrase({{0, "a"}, {1, "b"}}, c.field).weight(searcher, true);
    ASSERT_FALSE(weight);
    EXPECT_EQ(weight.error(), EngineError::schema_error(std::string("Applied phrase query on field \"") + c.name +
                                                        "\", which does not have positions indexed"));
  }
}

TEST(PhraseQueryTest, ContractBreaksAreLogicErrors) {
  struct Case {
    std::vector<PhraseQuery::PhraseTerm> terms;
    const char* text;
  };
  const Case cases[] = {
      {{{0, Term::from_field_text(TestFields::body, "a")}},
       "A phrase query is required to have strictly more than one term."},
      {{{0, Term::from_field_text(TestFields::body, "a")}, {1, Term::from_field_text(TestFields::tag, "b")}},
       "All terms from a phrase query must belong to the same field"},
  };
  for (const Case& c : cases) {
    try {
      (void)PhraseQuery::new_with_offset(c.terms);
      // Reached just when the constructor accepts the terms; without it a missing exception would
      // let the case pass unnoticed.
      FAIL() << c.text;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(PhraseQueryTest, DeletedDocumentsAreNotCounted) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a b", "a b", "b a", "a b"}), {1});
  index.add_segment(text_docs(TestFields::body, {"a", "b"}));  // both terms, never together
  const Searcher searcher = index.searcher();
  const PhraseQuery query = phrase({{0, "a"}, {1, "b"}});
  // Documents 0, 1 and 3 of the first segment hold the phrase; 1 is deleted and 2 has the words
  // reversed, which leaves 2.
  EXPECT_EQ(query.count(searcher).value(), 2u);
  // Both hits have the same length and frequency and therefore tie, so the expected order is by
  // address.
  EXPECT_EQ(testing::addresses(searcher.search(query, TopDocs::with_limit(5)).value()),
            (std::vector<DocAddress>{{0, 0}, {0, 3}}));
}

TEST(PhraseQueryTest, QueryTermsAndDebugText) {
  const PhraseQuery query = phrase({{1, "b"}, {0, "a"}});
  // The flag tells whether a term needs positions. The entry for "a" starts as false to show that
  // an existing entry is raised to true, while "b" is newly added.
  std::map<Term, bool> terms{{Term::from_field_text(TestFields::body, "a"), false}};
  query.query_terms(terms);
  EXPECT_EQ(terms, (std::map<Term, bool>{{Term::from_field_text(TestFields::body, "a"), true},
                                        {Term::from_field_text(TestFields::body, "b"), true}}));
  // The terms were given with offset 1 first; the text lists them by offset, which shows that the
  // query stores them sorted.
  EXPECT_EQ(query.debug(),
            "PhraseQuery { field: Field(0), phrase_terms: [(0, Term(type=Str, field=0, \"a\")), (1, Term(type=Str, "
            "field=0, \"b\"))], slop: 0 }");
  EXPECT_EQ(query.clone_query()->debug(), query.debug());
}

}  // namespace
}  // namespace korvane
