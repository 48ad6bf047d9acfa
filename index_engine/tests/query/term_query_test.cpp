/*
 * Runs term queries over small indexes built inside each test and compares the outcome with
 * counts, scores and error texts worked out by hand. A query is turned into a weight, the weight
 * into a scorer for one segment, and the tests check these stages as well as the whole search and
 * the explanation of a hit. The later tests take an exhaustive scan as the measure for the pruned
 * top-document search and demand equal scores and addresses. Their data comes from a small
 * generator with fixed seeds, so a failing case can be run again unchanged.
 */
#include "index_engine/query/term_query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/query/term_weight.h"
#include "index_engine/tests/query/query_index.h"
#include "index_engine/tests/query/query_test_support.h"

namespace korvane {
namespace {

using testing::body_term;
using testing::QueryIndex;
using testing::TestFields;
using testing::text_docs;

// A term that no document holds is not an error: the weight still gives a real TermScorer, which
// stands at TERMINATED from the start, so it can be asked for doc() before any advance.
TEST(TermQueryTest, AbsentTermMatchesNothing) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a b", "b c"}));
  const Searcher searcher = index.searcher();
  const TermQuery query = body_term("zzz");
  auto weight = query.weight(searcher, true);
  ASSERT_TRUE(weight) << weight.error().debug();
  auto scorer = (*weight)->scorer(searcher.segment_reader(0), 1.0f);
  ASSERT_TRUE(scorer);
  EXPECT_TRUE((*scorer)->is<TermScorer>());
  EXPECT_EQ((*scorer)->doc(), TERMINATED);
  EXPECT_EQ((*scorer)->size_hint(), 0u);
  EXPECT_EQ(query.count(searcher).value(), 0u);
  EXPECT_TRUE(searcher.search(query, TopDocs::with_limit(10)).value().empty());
}

TEST(TermQueryTest, CountsWithAndWithoutDeletes) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a", "a b", "b", "a"}), {1});
  index.add_segment(text_docs(TestFields::body, {"a", "c", "a a"}));
  index.add_segment(text_docs(TestFields::body, {"c"}));  // lacks the term
  const Searcher searcher = index.searcher();
  struct Case {
    const char* word;
    size_t expected;
  };
  // For "a" the first segment holds it in documents 0, 1 and 3, less the deleted 1, and the second
  // in 0 and 2, which makes 4. For "b" the deletion leaves only document 2 of the first segment.
  const Case cases[] = {{"a", 4}, {"b", 1}, {"c", 2}, {"d", 0}};
  for (const Case& c : cases) EXPECT_EQ(body_term(c.word).count(searcher).value(), c.expected) << c.word;
  // Per segment: the deleted segment walks its postings, the other reads doc_freq.
  auto weight = body_term("a").weight(searcher, false).value();
  // The document frequency here would be 3, since the deleted document still has its posting; only
  // the walk gives 2.
  EXPECT_EQ(weight->count(searcher.segment_reader(0)).value(), 2u);
  // Documents are counted, not occurrences: "a a" adds one.
  EXPECT_EQ(weight->count(searcher.segment_reader(1)).value(), 2u);
  EXPECT_EQ(weight->count(searcher.segment_reader(2)).value(), 0u);
}

// The field is checked when the weight is made, before a segment is touched. The first pass
// therefore runs on an index without segments and must fail just as the second does.
TEST(TermQueryTest, UnindexedFieldFailsEvenWithoutSegments) {
  QueryIndex index(TestFields::schema());
  for (int segments = 0; segments < 2; ++segments) {
    if (segments == 1) index.add_segment(text_docs(TestFields::body, {"a"}));
    const Searcher searcher = index.searcher();
    const TermQuery query(Term::from_field_text(TestFields::off, "a"), IndexRecordOption::Basic);
    for (bool scoring : {true, false}) {
      auto weight = query.weight(searcher, scoring);
      ASSERT_FALSE(weight);
      EXPECT_EQ(weight.error(), EngineError::schema_error("Field \"off\" is not indexed."));
    }
    auto hits = searcher.search(query, TopDocs::with_limit(3));
    ASSERT_FALSE(hits);
    EXPECT_EQ(hits.error().kind(), ErrorKind::SchemaError);
  }
}

// Only double quotes and backslashes of the name are escaped; a line break
// or a tab stays as it is.
TEST(TermQueryTest, UnindexedFieldTextEscapesOnlyQuotesAndBackslashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"of\nf", "Field \"of\nf\" is not indexed."},
      {"a\tb\x01", "Field \"a\tb\x01\" is not indexed."},
      {"say \"hi\" \\ now", "Field \"say \\\"hi\\\" \\\\ now\" is not indexed."},
  };
  for (const auto& [name, text] : cases) {
    SchemaBuilder builder;
    // Without indexing options the field cannot be searched, which is what brings the error about.
    const Field field = builder.add_text_field(name, TextOptions{std::nullopt, true});
    QueryIndex index(std::move(builder).build());
    const TermQuery query(Term::from_field_text(field, "a"), IndexRecordOption::Basic);
    auto weight = query.weight(index.searcher(), true);
    ASSERT_FALSE(weight);
    EXPECT_EQ(weight.error(), EngineError::schema_error(text));
  }
}

TEST(TermQueryTest, ScoresAreBm25AndExplainMatches) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"a b c d", "a a", "b", "c a x y z"}));
  const Searcher searcher = index.searcher();
  const TermQuery query = body_term("a");
  // N = 4, n = 3, avgdl = 12 / 4.
  const Bm25Weight bm25 = Bm25Weight::for_one_term(3, 4, 3.0f);
  auto hits = searcher.search(query, TopDocs::with_limit(10)).value();
  // The lengths are 4, 2, 1 and 5. "a a" leads with frequency 2 in length 2; the other two have
  // frequency 1, so the shorter document goes first. Scores are compared exactly.
  const ScoredAddresses expected = {{bm25.score(2, 2), {0, 1}}, {bm25.score(4, 1), {0, 0}}, {bm25.score(5, 1), {0, 3}}};
  EXPECT_EQ(hits, expected);

  // The explanation must arrive at the very float the search gave, not merely a close one.
  for (const auto& [score, address] : expected) {
    auto explanation = query.explain(searcher, address);
    ASSERT_TRUE(explanation) << explanation.error().debug();
    EXPECT_EQ(explanation->value, score);
    EXPECT_EQ(explanation->description, "TermQuery, product of...");
    EXPECT_EQ(explanation->context, std::vector<std::string>{"Term=" + query.term().debug()});
  }
}

TEST(TermQueryTest, ExplainOfDocumentsOutsideThePostingsFails) {
  QueryIndex index(TestFields::schema());
  index.add_segment(text_docs(TestFields::body, {"b", "a", "b", "a", "b"}));
  const Searcher searcher = index.searcher();
  // The postings are 1 and 3, so these lie before the first, between the two, after the last, and
  // past the end of the segment.
  for (DocId doc : {0u, 2u, 4u, 9u}) {
    auto explanation = body_term("a").explain(searcher, DocAddress{0, doc});
    ASSERT_FALSE(explanation) << doc;
    EXPECT_EQ(explanation.error(), EngineError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match"));
  }
}

TEST(TermQueryTest, WithoutScoringEveryDocumentHasLengthOneAndWeightTwoPointTwo) {
  QueryIndex index(TestFields::schema());
  // Lengths 6 and 3 and frequencies 1 and 2 would give different scores if they were read; equal
  // scores show that they are not.
  index.add_segment(text_docs(TestFields::body, {"a x x x x x", "a a y"}));
  const Searcher searcher = index.searcher();
  auto weight = body_term("a").weight(searcher, false).value();
  auto scorer = weight->scorer(searcher.segment_reader(0), 1.0f).value();
  // Frequencies are not read without scoring (they read as 1); norms are 1.
  const Score expected = 1.0f / (1.2f + 1.0f) * 2.2f;
  std::vector<Score> scores;
  for (DocId doc = scorer->doc(); doc != TERMINATED; doc = scorer->advance()) scores.push_back(scorer->score());
  EXPECT_EQ(scores, (std::vector<Score>{expected, expected}));
  EXPECT_NE(scorer->as<TermScorer>()->freq_reading_mode(), FreqReadingMode::ReadFreq);
}

TEST(TermQueryTest, QueryTermsAndClone) {
  const TermQuery query = body_term("a");
  // The entry starts as true, so the check shows that query_terms overwrites a flag already in the
  // map.
  std::map<Term, bool> terms{{query.term(), true}};
  query.query_terms(terms);
  EXPECT_EQ(terms, (std::map<Term, bool>{{query.term(), false}}));
  auto copy = query.clone_query();
  ASSERT_TRUE(copy->is<TermQuery>());
  EXPECT_EQ(copy->as<TermQuery>()->term(), query.term());
  EXPECT_EQ(copy->debug(), query.debug());
}

std::string repeated(std::string_view word, uint32_t times) {
  std::string text;
  for (uint32_t i = 0; i < times; ++i) text.append(word).append(" ");
  return text;
}

// A document whose frequency exceeds the length its norm stands for (no
// norms at all, or a length the norm table rounds down) scores above the
// score at the largest length: the pruned search must still find it, in a
// full block and in the undecoded tail.
TEST(TermQueryTest, PrunedTopDocKeepsFrequenciesAboveTheNormLength) {
  struct Case {
    Field field;
    uint32_t num_docs;
    std::vector<std::pair<uint32_t, uint32_t>> long_docs;  // document, frequency
    DocId best;
  };
  // In the last two cases the long documents consist of the term alone, so with exact lengths
  // frequency 45 would score just above 43. Document 200 wins only because the norms round both
  // lengths down, which makes the expected result depend on the norm table.
  const std::vector<Case> cases = {
      {TestFields::freqs_no_norms, 300, {{0, 8}, {299, 9}}, 299},
      {TestFields::body, 201, {{5, 45}, {200, 43}}, 200},
      {TestFields::freqs, 201, {{5, 45}, {200, 43}}, 200},
  };
  for (const Case& c : cases) {
    // Every other document is a single "t", so the postings cover the whole segment and the
    // document number is also the place in the list.
    std::vector<std::string> texts(c.num_docs, "t");
    for (const auto& [doc, tf] : c.long_docs) texts[doc] = repeated("t", tf);
    QueryIndex index(TestFields::schema());
    index.add_segment(text_docs(c.field, texts));
    const Searcher searcher = index.searcher();
    const TermQuery query(Term::from_field_text(c.field, "t"), IndexRecordOption::Freq);
    const ScoredAddresses exhaustive = testing::best_of(testing::all_hits(searcher, query), 1);
    // Pinning the exhaustive result first keeps the comparison below from passing when both
    // searches agree on a wrong document.
    ASSERT_EQ(testing::addresses(exhaustive), (std::vector<DocAddress>{{0, c.best}})) << c.field.field_id();
    auto pruned = searcher.search(query, TopDocs::with_limit(1));
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, exhaustive) << c.field.field_id();
  }
}

// Many blocks of one term with scores that vary: the pruned traversal of a
// term weight gives exactly the exhaustive top documents, on one segment
// and on several with different average lengths, with norms and without,
// and with long runs of the term whose frequency passes the length a norm
// stands for.
TEST(TermQueryTest, PrunedTopDocsEqualExhaustiveOnes) {
  for (const Field field : {TestFields::body, TestFields::freqs_no_norms}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      QueryIndex index(TestFields::schema());
      uint32_t state = seed * 2654435761u;
      auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        return (state >> 8) % bound;
      };
      // Seeds 1 to 6 give 2, 3, 1, 2, 3 and 1 segments.
      const int segments = 1 + static_cast<int>(seed % 3);
      for (int s = 0; s < segments; ++s) {
        std::vector<std::string> texts;
        const uint32_t num_docs = 200 + next(600);
        for (uint32_t d = 0; d < num_docs; ++d) {
          std::string text;
          // About a third of the documents get 1 to 4 occurrences, and about one in forty gets 30
          // to 89 more. The calls to next share one state, so changing their order changes all
          // data after them.
          if (next(3) == 0) text += repeated("t", next(4) + 1);
          if (next(40) == 0) text += repeated("t", 30 + next(60));
          // The bound grows from 8 to 18 to 28 with the segment, which sets the average lengths
          // apart.
          text += repeated("f", next(8 + 10 * static_cast<uint32_t>(s)));
          texts.push_back(text.empty() ? "f" : text);
        }
        index.add_segment(text_docs(field, texts));
      }
      const Searcher searcher = index.searcher();
      const TermQuery query(Term::from_field_text(field, "t"), IndexRecordOption::Freq);
      for (size_t limit : {1u, 5u, 40u}) {
        auto pruned = searcher.search(query, TopDocs::with_limit(limit));
        ASSERT_TRUE(pruned);
        EXPECT_EQ(*pruned, testing::best_of(testing::all_hits(searcher, query), limit))
            << field.field_id() << " " << seed << " " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace korvane
