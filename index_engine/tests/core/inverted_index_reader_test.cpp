#include "index_engine/core/inverted_index_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/core/segment_reader.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

TEST(InvertedIndexReaderTest, APostingsPartShorterThanItsTokenCount) {
  for (size_t len : {0, 1, 7}) {
    auto reader = InvertedIndexReader::open(TermDictionary::empty(), FileSlice::from_vec(std::vector<uint8_t>(len, 1)),
                                            FileSlice::empty(), IndexRecordOption::Basic);
    ASSERT_FALSE(reader) << len;
    ASSERT_EQ(reader.error().kind(), ErrorKind::IoError);
    EXPECT_EQ(reader.error().io_error().kind(), IoErrorKind::UnexpectedEof);
  }
  auto reader = InvertedIndexReader::open(TermDictionary::empty(),
                                          FileSlice::from_vec({0x2a, 1, 0, 0, 0, 0, 0, 0}), FileSlice::empty(),
                                          IndexRecordOption::Freq);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->total_num_tokens(), 0x12au);
  EXPECT_EQ(reader->record_option(), IndexRecordOption::Freq);
}

TEST(InvertedIndexReaderTest, TermInfosPointingPastTheFieldAreDataCorruption) {
  testing::IndexFixture fixture;
  const SegmentMeta meta = fixture.write_segment({{"alpha beta", "t", ""}, {"beta", "t", ""}});
  const SegmentReader reader = SegmentReader::open(Segment(fixture.index(), meta)).value();
  const auto title = reader.inverted_index(fixture.title()).value();
  const TermInfo beta = title->get_term_info(Term::from_field_text(fixture.title(), "beta")).value().value();
  ASSERT_EQ(beta.doc_freq, 2u);
  ASSERT_TRUE(title->read_postings_from_terminfo(beta, IndexRecordOption::Position));

  TermInfo past_postings = beta;
  past_postings.postings_range.end += 1u << 20;
  TermInfo past_positions = beta;
  past_positions.positions_range = {beta.positions_range.start, beta.positions_range.start + (1u << 20)};
  TermInfo reversed = beta;
  reversed.postings_range = {beta.postings_range.end + 1, beta.postings_range.end};
  for (const TermInfo& info : {past_postings, past_positions, reversed}) {
    auto postings = title->read_postings_from_terminfo(info, IndexRecordOption::Position);
    ASSERT_FALSE(postings);
    EXPECT_EQ(postings.error().kind(), ErrorKind::DataCorruption) << postings.error().debug();
  }
  // Positions are read only when asked for.
  EXPECT_TRUE(title->read_postings_from_terminfo(past_positions, IndexRecordOption::Freq));
}

// Postings of many blocks opened a second time skip the checks that walk
// every block, and read the same; a term info that differs (damage) is
// checked again.
TEST(InvertedIndexReaderTest, PostingsOpenedAgainReadTheSameAndOtherTermInfosAreStillChecked) {
  testing::IndexFixture fixture;
  std::vector<testing::FixtureDoc> docs;
  for (int i = 0; i < 300; ++i) docs.push_back({i % 7 == 0 ? "common common" : "common", "t", ""});
  const SegmentMeta meta = fixture.write_segment(docs);
  const SegmentReader reader = SegmentReader::open(Segment(fixture.index(), meta)).value();
  const auto title = reader.inverted_index(fixture.title()).value();
  const TermInfo common = title->get_term_info(Term::from_field_text(fixture.title(), "common")).value().value();
  ASSERT_EQ(common.doc_freq, 300u);
  const auto walk = [&](const TermInfo& info) {
    std::vector<std::pair<DocId, uint32_t>> out;
    auto postings = title->read_postings_from_terminfo(info, IndexRecordOption::Freq).value();
    for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) out.emplace_back(doc, postings.term_freq());
    return out;
  };
  const auto first = walk(common);
  ASSERT_EQ(first.size(), 300u);
  EXPECT_EQ(first[7], (std::pair<DocId, uint32_t>{7, 2}));
  EXPECT_EQ(walk(common), first);

  TermInfo more = common;
  more.doc_freq = 301;
  auto damaged = title->read_postings_from_terminfo(more, IndexRecordOption::Freq);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), ErrorKind::DataCorruption) << damaged.error().debug();
}

// The kept bits hold exactly the term's documents, are shared by later
// calls, and stop being kept past the bound (the postings serve then).
TEST(InvertedIndexReaderTest, DocBitsHoldTheTermsDocumentsUpToTheKeptBound) {
  testing::IndexFixture fixture;
  std::vector<testing::FixtureDoc> docs;
  for (int i = 0; i < 300; ++i) {
    std::string title = i % 3 == 0 ? "common" : "common rare";
    for (size_t k = 0; k < InvertedIndexReader::kMaxKeptDocBits + 1; ++k) title += " w" + std::to_string(k);
    docs.push_back({title, "t", ""});
  }
  const SegmentMeta meta = fixture.write_segment(docs);
  const SegmentReader reader = SegmentReader::open(Segment(fixture.index(), meta)).value();
  const auto title = reader.inverted_index(fixture.title()).value();

  const auto rare = title->doc_bits(Term::from_field_text(fixture.title(), "rare")).value();
  ASSERT_NE(rare, nullptr);
  for (uint32_t doc = 0; doc < 300; ++doc) EXPECT_EQ(rare->contains(doc), doc % 3 != 0) << doc;
  EXPECT_EQ(title->doc_bits(Term::from_field_text(fixture.title(), "rare")).value(), rare);
  EXPECT_EQ(title->doc_bits(Term::from_field_text(fixture.title(), "absent")).value(), nullptr);

  size_t kept = 1;
  for (size_t k = 0; k < InvertedIndexReader::kMaxKeptDocBits + 1; ++k) {
    const auto bits = title->doc_bits(Term::from_field_text(fixture.title(), "w" + std::to_string(k))).value();
    if (bits != nullptr) ++kept;
  }
  EXPECT_EQ(kept, InvertedIndexReader::kMaxKeptDocBits);
}

}  // namespace
}  // namespace korvane
