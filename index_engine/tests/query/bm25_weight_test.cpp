/*
 * Checks BM25 scoring by recomputing its float formulas by hand and comparing for exact equality,
 * so the grouping of the operations is part of what is pinned. Most tests build a weight directly
 * from a document frequency, a document count and an average length, then read its cache, scores,
 * bound or explanation. The later ones build it from a searcher: fake segments supply document and
 * token counts, and the fake searcher supplies document frequencies. Errors in that data must come
 * back as results, while broken preconditions end the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "index_engine/fieldnorm/fieldnorm_table.h"
#include "index_engine/query/bm25_weight.h"

namespace korvane {
namespace {

// The arguments are the document frequency n and the document count N. For n = 0 and N = 10 the
// formula gives log(1 + 10.5 / 0.5) = log(22). For n = N the added 1 keeps the logarithm above
// zero, so a term found in all documents still adds a little to the score.
TEST(Bm25Weight, IdfAtTheEdges) {
  EXPECT_EQ(bm25_idf(0, 10), std::log(22.0f));
  const Score all = bm25_idf(10, 10);
  EXPECT_EQ(all, std::log(1.0f + 0.5f / 10.5f));
  EXPECT_GT(all, 0.0f);
  EXPECT_DEATH(bm25_idf(11, 10), "10 >= 11");
}

TEST(Bm25Weight, CacheAndScoresAtAverageLengthOne) {
  // An average length of 1 makes the numbers easy to follow: length 1 gives (1 * 0.75 / 1 + 0.25)
  // * 1.2 = 1.2, and length 0 leaves just the 0.25 share.
  const Bm25Weight weight = Bm25Weight::for_one_term(0, 10, 1.0f);
  EXPECT_EQ(weight.cache()[1], 1.2f);
  EXPECT_EQ(weight.cache()[0], 0.25f * 1.2f);
  EXPECT_EQ(weight.weight(), 2.2f * std::log(22.0f));
  EXPECT_EQ(weight.score(1, 1), (1.0f / 2.2f) * weight.weight());
  // Division before multiplication, in floats: the order shows in the bits.
  const Score t = 3.0f;
  EXPECT_EQ(weight.score(17, 3), t / (weight.cache()[17] + t) * weight.weight());
  // The bound holds for every length and frequency, also a frequency above
  // the length (a constant norm, or a length rounded down by the table).
  EXPECT_EQ(weight.max_score(), weight.weight());
  for (int id : {0, 1, 40, 41, 200, 255}) {
    // The largest frequency becomes 2^32 as a float, where adding a small norm such as 1.2 is lost
    // to rounding. The quotient is then exactly 1 and the score equals the bound, hence LE and not
    // LT.
    for (uint32_t tf : {1u, 9u, 45u, 1000000u, 0xFFFFFFFFu}) {
      EXPECT_LE(weight.score(static_cast<uint8_t>(id), tf), weight.max_score()) << id << " " << tf;
    }
  }
  // Nine occurrences at length id 1 give 9 / 10.2, about 0.88, while a field of the greatest
  // length filled with the term gives about 0.53. A bound taken from the longest field would
  // therefore be too low.
  EXPECT_GT(weight.score(1, 9), 2013265920.0f / (weight.cache()[255] + 2013265920.0f) * weight.weight());
}

TEST(Bm25Weight, CacheFollowsTheFieldNormTable) {
  const Bm25Weight weight = Bm25Weight::for_one_term(3, 100, 12.5f);
  for (int id : {0, 40, 41, 100, 255}) {
    // The cache is indexed by the id, but the formula needs the decoded length, so the id goes
    // through the table first.
    const Score dl = static_cast<Score>(id_to_fieldnorm(static_cast<uint8_t>(id)));
    EXPECT_EQ(weight.cache()[id], ((dl * 0.75f) / 12.5f + 0.25f) * 1.2f) << id;
  }
  // Pins the last table entry with a literal, since the loop above reads the same table and would
  // follow a change in it.
  EXPECT_EQ(weight.cache()[255], ((2013265944.0f * 0.75f) / 12.5f + 0.25f) * 1.2f);
}

TEST(Bm25Weight, BoostMultipliesScoresButNotTheExplainedParts) {
  const Bm25Weight weight = Bm25Weight::for_one_term(2, 10, 3.0f);
  const Bm25Weight boosted = weight.boost_by(4.0f);
  // The factor 4 is a power of two, so the multiplication rounds nothing and exact equality holds.
  EXPECT_EQ(boosted.score(5, 2), weight.score(5, 2) * 4.0f);
  EXPECT_EQ(boosted.max_score(), weight.max_score() * 4.0f);
  const Explanation plain = weight.explain(5, 2);
  const Explanation explained = boosted.explain(5, 2);
  EXPECT_EQ(explained.value, boosted.weight() * plain.details[2].value);
  EXPECT_EQ(explained.details, plain.details);
}

TEST(Bm25Weight, ExplanationTree) {
  const Bm25Weight weight = Bm25Weight::for_one_term(2, 10, 3.0f);
  // Worked through for length 7 and average 3: the norm is 1.2 * (0.25 + 0.75 * 7 / 3) = 2.4, so
  // the frequency part is 4 / 6.4 = 0.625.
  const Explanation e = weight.explain(7, 4);
  EXPECT_EQ(e.description, "TermQuery, product of...");
  EXPECT_EQ(e.value, weight.score(7, 4));
  ASSERT_EQ(e.details.size(), 3u);
  EXPECT_EQ(e.details[0].description, "(K1+1)");
  EXPECT_EQ(e.details[0].value, 2.2f);
  EXPECT_EQ(e.details[1].description, "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  EXPECT_EQ(e.details[1].value, bm25_idf(2, 10));
  ASSERT_EQ(e.details[1].details.size(), 2u);
  EXPECT_EQ(e.details[1].details[0].description, "n, number of docs containing this term");
  EXPECT_EQ(e.details[1].details[0].value, 2.0f);
  EXPECT_EQ(e.details[1].details[1].description, "N, total number of docs");
  EXPECT_EQ(e.details[1].details[1].value, 10.0f);
  const Explanation& freq = e.details[2];
  EXPECT_EQ(freq.description, "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  const std::vector<std::pair<std::string, Score>> want = {
      {"freq, occurrences of term within document", 4.0f},
      {"k1, term saturation parameter", 1.2f},
      {"b, length normalization parameter", 0.75f},
      {"dl, length of field", 7.0f},
      {"avgdl, average length of field", 3.0f},
  };
  ASSERT_EQ(freq.details.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(freq.details[i].description, want[i].first);
    EXPECT_EQ(freq.details[i].value, want[i].second);
  }
}

// A searcher of segments with fixed counts.
struct FakeInvertedIndex {
  uint64_t tokens;
  uint64_t total_num_tokens() const { return tokens; }
};
struct FakeSegment {
  uint32_t docs;
  uint64_t tokens;
  bool fails = false;
  uint32_t max_doc() const { return docs; }
  // The field is ignored: a segment reports the same token count for whichever field is asked.
  Result<std::shared_ptr<FakeInvertedIndex>> inverted_index(Field) const {
    if (fails) return std::unexpected(EngineError::system_error("broken"));
    return std::make_shared<FakeInvertedIndex>(FakeInvertedIndex{tokens});
  }
};
struct FakeSearcher {
  std::vector<FakeSegment> segments;
  const std::vector<FakeSegment>& segment_readers() const { return segments; }
  // The length of the term's text serves as its document frequency, so "abc" is in 3 documents.
  // Tests choose a frequency by choosing a text length.
  Result<uint64_t> doc_freq(const Term& term) const { return term.value_bytes().size(); }
};

TEST(Bm25Weight, ForTermsSumsTheSearchersSegments) {
  // The sums are 15 documents and 45 tokens, which gives the average of 3.
  const FakeSearcher searcher{{{10, 30}, {5, 15}}};
  const std::vector<Term> one = {Term::from_field_text(Field(1), "abc")};
  auto weight = Bm25Weight::for_terms(searcher, one);
  ASSERT_TRUE(weight.has_value());
  EXPECT_EQ(weight->average_fieldnorm(), 3.0f);
  EXPECT_EQ(weight->weight(), Bm25Weight::for_one_term(3, 15, 3.0f).weight());

  const std::vector<Term> phrase = {Term::from_field_text(Field(1), "ab"), Term::from_field_text(Field(1), "abcd")};
  auto phrase_weight = Bm25Weight::for_terms(searcher, phrase);
  ASSERT_TRUE(phrase_weight.has_value());
  // A phrase adds up the idf of its terms, here for 2 and 4 documents out of 15.
  EXPECT_EQ(phrase_weight->idf_explain(), Explanation::make("idf", bm25_idf(2, 15) + bm25_idf(4, 15)));

  // The second segment fails after the first was read, so the error has to get out from the middle
  // of the summing.
  const FakeSearcher broken{{{10, 30}, {5, 15, true}}};
  auto failed = Bm25Weight::for_terms(broken, one);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "broken");

  // With no segments the average is 0 / 0, which is NaN and not an error. The empty text has
  // frequency 0, which does not exceed the count of 0.
  auto nothing = Bm25Weight::for_terms(FakeSearcher{}, std::vector<Term>{Term::from_field_text(Field(1), "")});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(std::isnan(nothing->average_fieldnorm()));

  const std::vector<Term> mixed = {Term::from_field_text(Field(1), "a"), Term::from_field_text(Field(2), "b")};
  EXPECT_DEATH((void)Bm25Weight::for_terms(searcher, mixed), "All terms must belong to the same field.");
}

// A damaged term dictionary can count more documents for a term than the
// searcher holds: the weight (of a term or of a phrase) fails with
// `DataCorruption` instead of stopping the process.
TEST(Bm25Weight, DocumentFrequencyAboveTheDocumentCountIsDataCorruption) {
  const FakeSearcher searcher{{{10, 30}, {5, 15}}};
  // Against 15 documents, 20 is too many for the single term. In the phrase the first term is fine
  // with 2 and the second fails with 16, so checking just the first would miss it.
  const std::vector<std::vector<Term>> cases = {
      {Term::from_field_text(Field(1), std::string(20, 'a'))},
      {Term::from_field_text(Field(1), "ab"), Term::from_field_text(Field(1), std::string(16, 'b'))},
  };
  for (const std::vector<Term>& terms : cases) {
    auto weight = Bm25Weight::for_terms(searcher, terms);
    ASSERT_FALSE(weight.has_value()) << terms.size();
    EXPECT_EQ(weight.error().kind(), ErrorKind::DataCorruption) << weight.error().debug();
  }
  // Every document holding the term is sound.
  EXPECT_TRUE(Bm25Weight::for_terms(searcher, std::vector<Term>{Term::from_field_text(Field(1), std::string(15, 'c'))})
                  .has_value());
}

}  // namespace
}  // namespace korvane
