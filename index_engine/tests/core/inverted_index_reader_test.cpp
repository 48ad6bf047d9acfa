#include "index_engine/core/inverted_index_reader.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvane
