#include "index_engine/core/inverted_index_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

// One byte of a segment file changed in place, as a disk that hands back
// other bytes would: the segment's maps see it. Gives back the byte it held.
uint8_t change_mapped_byte(const Path& file, uint64_t at, uint8_t value) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  uint8_t held = 0;
  const bool done = fd >= 0 && ::pread(fd, &held, 1, static_cast<off_t>(at)) == 1 &&
                    ::pwrite(fd, &value, 1, static_cast<off_t>(at)) == 1;
  if (fd >= 0) ::close(fd);
  if (!done) throw std::runtime_error("cannot change " + file.string());
  return held;
}

// Where a field's part of a composite segment file starts in the file.
uint64_t field_part_start(const Segment& segment, SegmentComponent component, Field field) {
  const FileSlice file = segment.open_read(component).value();
  return CompositeFile::open(file).value().slot_slice(field.field_id()).value().start();
}

// A title term held by 300 documents: two full blocks and a tail, with
// positions. Its postings and positions as offsets in their files.
struct LongTerm {
  testing::IndexFixture fixture;
  SegmentMeta meta;
  Path postings_file;
  Path positions_file;
  TermInfo info;
  uint64_t postings_at = 0;   // the skip length, then the skip entries
  uint64_t positions_at = 0;  // the block count, then the bit widths

  LongTerm() : meta(fixture.write_segment(docs())) {
    const Segment segment(fixture.index(), meta);
    postings_file = fixture.dir() / meta.relative_path(SegmentComponent::Postings);
    positions_file = fixture.dir() / meta.relative_path(SegmentComponent::Positions);
    const SegmentReader reader = SegmentReader::open(segment).value();
    info = reader.inverted_index(fixture.title()).value()->get_term_info(term()).value().value();
    // The field's part starts with its 8-byte token count.
    postings_at = field_part_start(segment, SegmentComponent::Postings, fixture.title()) + 8 +
                  info.postings_range.start;
    positions_at = field_part_start(segment, SegmentComponent::Positions, fixture.title()) + info.positions_range.start;
  }
  Term term() const { return Term::from_field_text(fixture.title(), "common"); }
  static std::vector<testing::FixtureDoc> docs() {
    std::vector<testing::FixtureDoc> out;
    for (int i = 0; i < 300; ++i) out.push_back({i % 7 == 0 ? "common common" : "common", "t", ""});
    return out;
  }
};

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

// Postings read once and damaged afterwards (the file changes under the
// segment's maps while the launcher runs) are checked again when they are
// read again, as a reader opened over the same bytes checks them: the
// damage is `DataCorruption`, never a stop of the process. Mended again,
// they read as before.
TEST(InvertedIndexReaderTest, PostingsDamagedAfterAFirstReadAreDataCorruptionWhenReadAgain) {
  LongTerm term;
  const SegmentReader reader = SegmentReader::open(Segment(term.fixture.index(), term.meta)).value();
  const auto title = reader.inverted_index(term.fixture.title()).value();
  const auto walk = [&](const InvertedIndexReader& inverted) -> Result<size_t> {
    auto postings = inverted.read_postings_from_terminfo(term.info, IndexRecordOption::Position);
    if (!postings) return std::unexpected(std::move(postings.error()));
    size_t docs = 0;
    for (DocId doc = postings->doc(); doc != TERMINATED; doc = postings->advance()) ++docs;
    return docs;
  };
  ASSERT_EQ(walk(*title), 300u);
  const uint8_t skip_len = change_mapped_byte(term.postings_file, term.postings_at, 0);
  change_mapped_byte(term.postings_file, term.postings_at, skip_len);
  // A VInt of one byte (its last byte has the high bit set): two entries.
  ASSERT_EQ(skip_len, 0x80 | (2 * skip_entry_len(IndexRecordOption::Position)));

  struct Case {
    const char* what;
    uint64_t at;  // from the skip length's byte
    uint8_t value;
  };
  const Case cases[] = {
      {"first block's document bit width", 1 + 4, 64},
      {"first block's frequency bit width", 1 + 5, 33},
      {"second block's document bit width", 1 + 12 + 4, 200},
      {"second block's last document past the segment", 1 + 12 + 3, 0x7f},
      {"skip length", 0, 0x80 | 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t held = change_mapped_byte(term.postings_file, term.postings_at + c.at, c.value);
    auto again = walk(*title);
    ASSERT_FALSE(again) << *again;
    EXPECT_EQ(again.error().kind(), ErrorKind::DataCorruption) << again.error().debug();
    const SegmentReader fresh = SegmentReader::open(Segment(term.fixture.index(), term.meta)).value();
    auto first = walk(*fresh.inverted_index(term.fixture.title()).value());
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), ErrorKind::DataCorruption) << first.error().debug();
    change_mapped_byte(term.postings_file, term.postings_at + c.at, held);
    EXPECT_EQ(walk(*title), 300u);
  }
}

// Damage that arrives while a term's postings are walked, after they were
// opened and checked, ends them where it is met: the block is not decoded,
// the postings say they are damaged, and positions of a damaged block read
// as none; the process goes on.
TEST(InvertedIndexReaderTest, DamageArrivingWhilePostingsAreWalkedEndsThemThere) {
  struct Case {
    const char* what;
    bool in_positions;
    uint64_t at;  // from the skip length's or the block count's byte
    uint8_t value;
  };
  const Case cases[] = {
      {"second block's document bit width", false, 1 + 12 + 4, 64},
      {"second block's frequency bit width", false, 1 + 12 + 5, 255},
      {"second positions block's bit width", true, 1 + 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LongTerm term;
    const SegmentReader reader = SegmentReader::open(Segment(term.fixture.index(), term.meta)).value();
    const auto title = reader.inverted_index(term.fixture.title()).value();
    auto postings = title->read_postings_from_terminfo(term.info, IndexRecordOption::Position).value();
    change_mapped_byte(c.in_positions ? term.positions_file : term.postings_file,
                       (c.in_positions ? term.positions_at : term.postings_at) + c.at, c.value);
    // Documents titled "common common" whose positions read other than 0, 1.
    std::vector<uint32_t> positions;
    size_t docs = 0, twice = 0, misread = 0;
    for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
      ++docs;
      if (postings.term_freq() != 2) continue;
      ++twice;
      postings.positions(positions);
      misread += positions == std::vector<uint32_t>{0, 1} ? 0 : 1;
    }
    if (c.in_positions) {
      EXPECT_EQ(docs, 300u);
      EXPECT_FALSE(postings.block_postings().is_damaged());
      EXPECT_GT(misread, 0u);
      EXPECT_LT(misread, twice);
    } else {
      EXPECT_EQ(docs, 128u);
      EXPECT_TRUE(postings.block_postings().is_damaged());
    }
  }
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
