/*
 * Writes a term's postings into memory with write_field, opens them as SegmentPostings and
 * compares what comes back with the input. SegmentPostings walks single documents on top of
 * BlockSegmentPostings, which works in blocks of 128 with a shorter tail, so the chosen counts and
 * targets sit around multiples of 128. Position lists come from a PositionReader, which is also
 * tested alone. A postings object is a cursor that moves forward, so tests open a fresh one to
 * start again. The last tests change or cut stored bytes and check that damage ends in an error or
 * an early end.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "index_engine/common/bitset.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/tests/postings/postings_test_support.h"

namespace korvane {
namespace {

using testing::all_docs;
using testing::DocPostings;
using testing::open_postings;
using testing::spaced_docs;
using testing::write_field;

// Documents 3 apart with frequencies 1, 2, 3, 1, 2, 3, ...
std::vector<DocPostings> varied_docs(uint32_t count) {
  // Entry i is document 3i + 1, so document 0 is absent and the first gap is not a special zero;
  // entry 4 is document 13 with frequency 2.
  std::vector<DocPostings> docs;
  for (uint32_t i = 0; i < count; ++i) docs.push_back({i * 3 + 1, i % 3 + 1, {}});
  return docs;
}

// Walks the same list in the three storage modes. A newly opened postings already stands on its
// first document, so the loop reads before it advances.
TEST(SegmentPostings, IteratesEveryDocumentWithItsFrequencyThenStaysTerminated) {
  for (IndexRecordOption mode : {IndexRecordOption::Basic, IndexRecordOption::Freq, IndexRecordOption::Position}) {
    // 127, 128 and 129 are a tail alone, one full block alone, and a full block followed by a tail
    // of one; 1000 is seven full blocks and a tail of 104.
    for (uint32_t count : {1u, 5u, 127u, 128u, 129u, 300u, 1000u}) {
      const auto docs = varied_docs(count);
      const auto field = write_field(mode, {{"t", docs}});
      auto postings = open_postings(field, 0);
      EXPECT_EQ(postings.doc_freq(), count);
      EXPECT_EQ(postings.size_hint(), count);
      for (const DocPostings& expected : docs) {
        ASSERT_EQ(postings.doc(), expected.doc) << count;
        // A mode that stores no frequencies reports 1 for each document, whatever was written.
        EXPECT_EQ(postings.term_freq(), has_freq(mode) ? expected.term_freq : 1u);
        postings.advance();
      }
      EXPECT_EQ(postings.doc(), TERMINATED);
      // 130 is more than one block of 128, so a cursor that went on stepping past the end would
      // run off its block within this loop.
      for (int i = 0; i < 130; ++i) EXPECT_EQ(postings.advance(), TERMINATED);
    }
  }
}

// The field stores frequencies but the reader asks for documents only. The stored frequencies must
// then be stepped over, not taken for the next block's documents; 300 entries give three blocks in
// which that would show.
TEST(SegmentPostings, FrequenciesAreOneWhenNotAskedFor) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", varied_docs(300)}});
  auto postings = open_postings(field, 0, IndexRecordOption::Basic);
  EXPECT_EQ(postings.block_postings().freq_reading_mode(), FreqReadingMode::SkipFreq);
  std::vector<DocId> docs;
  for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
    EXPECT_EQ(postings.term_freq(), 1u);
    docs.push_back(doc);
  }
  EXPECT_EQ(docs.size(), 300u);
  EXPECT_EQ(docs.back(), 299u * 3 + 1);
}

// Documents are 0, 5, ..., 2995. Block 0 ends at 635 (127 * 5) and block 1 starts at 640, so
// target 636 lies in the gap between two blocks and must land on the first document of the next
// one.
TEST(SegmentPostings, SeekCases) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", spaced_docs(600, 0, 5)}});
  struct Case {
    std::vector<DocId> targets;
    std::vector<DocId> want;
  };
  const std::vector<Case> cases = {
      {{0}, {0}},
      {{1000}, {1000}},
      {{1001}, {1005}},
      {{640, 639, 3}, {640, 640, 640}},  // a target not above the current document does not move
      {{2995, 2996}, {2995, TERMINATED}},
      {{5000}, {TERMINATED}},
      {{TERMINATED}, {TERMINATED}},
      {{0xFFFFFFFF}, {TERMINATED}},  // past every document id: no endless skip
      {{636, 637, 2000, 2001}, {640, 640, 2000, 2005}},
  };
  for (const Case& c : cases) {
    // Each case needs its own cursor, because seek does not go back; within a case the targets
    // share one, so later results depend on earlier ones.
    auto postings = open_postings(field, 0);
    for (size_t i = 0; i < c.targets.size(); ++i) EXPECT_EQ(postings.seek(c.targets[i]), c.want[i]) << c.targets[i];
  }
}

// Shows through spoiled bytes that seek picks its block from the skip entries. Document 80200 is
// entry 401, in block 3 (entries 384 to 511), so blocks 1 and 2 have to be passed unread.
TEST(SegmentPostings, SeekStepsOverBlocksWithoutDecodingThem) {
  auto field = write_field(IndexRecordOption::Basic, {{"t", spaced_docs(600, 0, 200)}});
  // Basic entries are 5 bytes: skip length 0x94 and 4 entries; gaps of 200
  // pack at 8 bits, 128 bytes a block. Blocks 1 and 2 become gaps of 255:
  // decoded, block 2 would offer 80070 for the target 80001.
  const size_t body = field.term_infos[0].postings_range.start + 8;
  // From the skip length on: 1 byte for that length, 20 for the four entries of 5 bytes, and 128
  // for the packed block 0.
  const size_t block_one = body + 1 + 20 + 128;
  // 256 bytes are the whole of blocks 1 and 2. Decoded from 51000, the last document of block 1,
  // the 114th gap of 255 would give 51000 + 29070 = 80070.
  for (size_t i = block_one; i < block_one + 256; ++i) field.postings[i] = 0xFF;
  auto postings = open_postings(field, 0);
  EXPECT_EQ(postings.seek(80001), 80200u);
  // 383 is the last entry of block 2, so 76600 shows that the skip reader stands on block 3.
  EXPECT_EQ(postings.block_postings().skip_reader().last_doc_in_previous_block(), 383u * 200);
  EXPECT_EQ(postings.advance(), 80400u);
}

// Covers the calls that take many documents at once. Documents are 0, 2, ..., 598; fill_buffer and
// the counts that consume leave the cursor after what they took, while doc_freq_given_deletes
// leaves it where it was.
TEST(SegmentPostings, FillBufferAndCounts) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", spaced_docs(300, 0, 2)}});
  {
    auto postings = open_postings(field, 0);
    std::vector<DocId> buffer(200);
    // An empty buffer takes nothing and must not move the cursor off document 0.
    EXPECT_EQ(postings.fill_buffer(std::span(buffer).first(0)), 0u);
    EXPECT_EQ(postings.doc(), 0u);
    // Entries 0 to 199 are handed out, which ends at 199 * 2 = 398 and crosses a block end at
    // entry 128; the cursor then waits on 400.
    EXPECT_EQ(postings.fill_buffer(buffer), 200u);
    EXPECT_EQ(buffer[199], 398u);
    EXPECT_EQ(postings.doc(), 400u);
    // Only 100 documents are left, so a return value below the buffer size marks the end; the rest
    // of the buffer is not part of the result.
    EXPECT_EQ(postings.fill_buffer(buffer), 100u);
    EXPECT_EQ(buffer[99], 598u);
    EXPECT_EQ(postings.doc(), TERMINATED);
  }
  BitSet alive = BitSet::with_max_value(600);
  for (uint32_t doc = 0; doc < 600; doc += 4) alive.insert(doc);  // every other posting
  std::vector<uint8_t> bytes;
  alive.serialize_into(bytes);
  const BitSetView view = *BitSetView::open(OwnedBytes::from_vec(bytes));
  auto postings = open_postings(field, 0);
  // Counting starts at the current document: from 100 to 596 in steps of 4 there are 496 / 4 + 1 =
  // 125 live ones, not the 150 of the whole list.
  postings.seek(100);
  EXPECT_EQ(postings.doc_freq_given_deletes(view), 125u);
  EXPECT_EQ(postings.doc(), 100u);  // unmoved
  // count gives the same figure but uses up the cursor, which is why it runs after the call that
  // leaves the cursor in place, and why a second count finds 0.
  EXPECT_EQ(postings.count(view), 125u);
  EXPECT_EQ(postings.doc(), TERMINATED);
  EXPECT_EQ(postings.count(view), 0u);
  auto other = open_postings(field, 0);
  EXPECT_EQ(other.count_including_deleted(), 300u);
  EXPECT_EQ(other.count_including_deleted(), 0u);
}

// The empty postings must answer all of the cursor calls without any stored bytes behind them.
TEST(SegmentPostings, EmptyPostingsHaveNoDocument) {
  auto postings = SegmentPostings::empty();
  EXPECT_EQ(postings.doc(), TERMINATED);
  EXPECT_EQ(postings.doc_freq(), 0u);
  EXPECT_EQ(postings.advance(), TERMINATED);
  EXPECT_EQ(postings.seek(5), TERMINATED);
  EXPECT_EQ(postings.count_including_deleted(), 0u);
  EXPECT_EQ(postings.block_postings().freq_reading_mode(), FreqReadingMode::NoFreq);
}

// Stores gaps and expects absolute positions back. Frequencies of 1 to 5 make the documents start
// at uneven places in the position stream, so the running offset is tested at many values.
TEST(SegmentPostings, PositionsOfEveryDocumentAcrossPositionBlocks) {
  std::vector<DocPostings> docs;
  std::vector<std::vector<uint32_t>> want;
  // The seed is fixed and the standard defines the output of mt19937, so each run tests the same
  // data.
  std::mt19937 random(7);
  for (uint32_t i = 0; i < 400; ++i) {
    const uint32_t tf = 1 + random() % 5;
    std::vector<uint32_t> positions, deltas;
    uint32_t position = random() % 10;
    for (uint32_t k = 0; k < tf; ++k) {
      // The first delta is the position itself; the later ones are at least 1, so positions in a
      // document strictly rise. Start 4 with gaps 3 and 10 gives 4, 7, 17.
      deltas.push_back(k == 0 ? position : 1 + random() % 300);
      // For k == 0 position already holds the first delta, and adding it would count it twice.
      if (k > 0) position += deltas.back();
      positions.push_back(position);
    }
    docs.push_back({i * 2, tf, deltas});
    want.push_back(positions);
  }
  const auto field = write_field(IndexRecordOption::Position, {{"t", docs}});
  auto postings = open_postings(field, 0);
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < docs.size(); ++i, postings.advance()) {
    postings.positions(positions);
    ASSERT_EQ(positions, want[i]) << i;
    // The vector still holds the previous result here. Its front comes back raised by 10, so the
    // call must replace the contents rather than append to them.
    postings.positions_with_offset(10, positions);
    ASSERT_EQ(positions.front(), want[i].front() + 10);
  }
  auto without = open_postings(field, 0, IndexRecordOption::Freq);
  // Filled beforehand so that the check shows positions() clearing the vector when the postings
  // were opened without positions.
  positions = {1, 2};
  without.positions(positions);
  EXPECT_TRUE(positions.empty());
}

// Jumps straight into block 2 without reading the positions before it. The start of a document's
// positions is the skip reader's offset for the block plus the frequencies of the documents before
// it in that block.
TEST(SegmentPostings, PositionsOfTheThirdBlockCountTheEarlierBlocksSums) {
  std::vector<DocPostings> docs;
  for (uint32_t i = 0; i < 300; ++i) docs.push_back({i, i < 128 ? 2u : (i < 256 ? 3u : 1u), {}});
  docs[258].term_freq = 4;
  // The number of deltas matches the frequency of 4 set above; summed up they are 7, 8, 9, 10.
  docs[258].position_deltas = {7, 1, 1, 1};
  const auto field = write_field(IndexRecordOption::Position, {{"t", docs}});
  auto postings = open_postings(field, 0);
  EXPECT_EQ(postings.seek(258), 258u);
  // Blocks 0 and 1 hold 256 + 384 = 640 positions. Documents 256 and 257 add one each, so the
  // positions of 258 start at index 642.
  EXPECT_EQ(postings.block_postings().skip_reader().position_offset(), 128u * 2 + 128u * 3);
  std::vector<uint32_t> positions;
  postings.positions(positions);
  EXPECT_EQ(positions, (std::vector<uint32_t>{7, 8, 9, 10}));
}

TEST(PositionReader, ReadingBeforeTheAnchorStartsOver) {
  std::vector<uint32_t> values(1000);
  // Values repeat every 97, which does not divide 128, so a read that lands one block off gives
  // different numbers.
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = i % 97;
  VecWriter writer;
  PositionSerializer serializer(writer);
  serializer.write_positions_delta(values);
  ASSERT_TRUE(serializer.close_term().has_value());
  auto reader = PositionReader::open(OwnedBytes::from_vec(writer.bytes()));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->num_values(), 1000u);
  struct Read {
    uint64_t index;
    size_t len;
  };
  // The order matters, since one reader serves all of the reads: index 5 after 300 and index 0
  // after 999 go backwards, and {120, 20} crosses from one block of 128 into the next.
  for (const Read& read : std::vector<Read>{{300, 5}, {5, 300}, {120, 20}, {999, 1}, {0, 1000}, {640, 200}}) {
    std::vector<uint32_t> out(read.len);
    reader->read(read.index, out);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), values.begin() + static_cast<std::ptrdiff_t>(read.index)))
        << read.index;
  }
  // Only index 999 exists; the 9s show that the two slots past the end are overwritten with zeros
  // and not left alone.
  std::vector<uint32_t> past(3, 9);
  reader->read(999, past);
  EXPECT_EQ(past, (std::vector<uint32_t>{values[999], 0, 0}));
}

// Checks the upper bound that block_max_score gives for the current block. The bound may come from
// the skip entry, from decoded documents or from the whole term, and must not be below the score
// of a document in the block.
class BlockMaxScoreTest : public ::testing::Test {
 protected:
  // Two full blocks and a tail of 44; doc 200 (block 1) has tf 1000; every
  // document has field length 4.
  void SetUp() override {
    // SetUp then raises document 200 in block 1 and document 290 in the tail, so the three blocks
    // have different highest frequencies.
    docs_ = spaced_docs(300);
    docs_[200].term_freq = 1000;
    docs_[290].term_freq = 7;
  }
  std::vector<DocPostings> docs_;
  FieldNormReader norms_ = FieldNormReader::constant(300, 4);
  Bm25Weight weight_ = Bm25Weight::for_one_term(300, 300, 4.0f);
};

TEST_F(BlockMaxScoreTest, StoredBoundsPerBlockAndTheTail) {
  // The total of 4 * 300 tokens agrees with the constant field length of 4 and with the average of
  // 4.0 used by the weight.
  const auto field = write_field(IndexRecordOption::Freq, {{"t", docs_}}, norms_, 4 * 300);
  auto postings = open_postings(field, 0);
  BlockSegmentPostings& block = postings.block_postings();
  EXPECT_EQ(block.block_max_score(norms_, weight_), weight_.score(4, 1));
  // shallow_seek moves the skip reader to the block that may hold the document, without decoding
  // it. The frequency of 1000 is more than a single byte can hold.
  block.shallow_seek(200);
  // A stored 255 reads as the largest frequency.
  EXPECT_EQ(block.block_max_score(norms_, weight_), weight_.score(4, 0xFFFFFFFF));
  block.shallow_seek(290);
  EXPECT_FALSE(block.block_is_loaded());
  // Not decoded: the term's bound, which no frequency can pass.
  EXPECT_EQ(block.block_max_score(norms_, weight_), weight_.max_score());
  EXPECT_GE(block.block_max_score(norms_, weight_), weight_.score(1, 7));
  // Once the tail is decoded its bound can be taken from its own documents: the highest frequency
  // is 7 at length 4. The looser bound returned earlier must not be kept.
  block.load_block();
  EXPECT_EQ(block.block_max_score(norms_, weight_), weight_.score(4, 7));
}

// Without norms at writing time there is no stored field length to work from, so the reader must
// fall back to the term's maximum, which is loose but still covers the score of the block's
// documents.
TEST_F(BlockMaxScoreTest, ABlockWrittenWithoutNormsIsBoundedByTheTermMaximum) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", docs_}});
  auto postings = open_postings(field, 0);
  BlockSegmentPostings& block = postings.block_postings();
  EXPECT_EQ(block.block_max_score(norms_, weight_), weight_.max_score());
  EXPECT_GE(block.block_max_score(norms_, weight_), weight_.score(4, 1));
  // Documents only: the stored format has no bound, and none is invented.
  const auto basic = write_field(IndexRecordOption::Basic, {{"t", docs_}});
  auto basic_postings = open_postings(basic, 0);
  EXPECT_EQ(basic_postings.block_postings().block_max_score(norms_, weight_), 0.0f);
}

// Every single-byte change and every cut of a small postings and positions
// pair either opens and walks within the bytes or reports damage.
TEST(SegmentPostings, DamagedBytesNeverReadOutsideTheTerm) {
  std::vector<DocPostings> docs;
  // 140 documents make one full block and a tail of 12, so changed bytes hit both encodings. The
  // same 140 is passed to open as the document count.
  for (uint32_t i = 0; i < 140; ++i) docs.push_back({i * 3, 1 + i % 4, {}});
  const auto field = write_field(IndexRecordOption::Position, {{"t", docs}});
  const auto postings = field.postings_of(0);
  const auto positions = field.positions_of(0);
  // Opens and walks a pair of byte lists without asserting anything; a wrong read would show as a
  // crash or in a memory checker. Damaged positions that do not open are replaced by no reader, so
  // the postings are still walked.
  auto walk = [](const std::vector<uint8_t>& postings_bytes, const std::vector<uint8_t>& position_bytes) {
    auto block = BlockSegmentPostings::open(140, FileSlice::from_vec(postings_bytes), IndexRecordOption::Position,
                                            IndexRecordOption::Position);
    if (!block) return;
    auto reader = PositionReader::open(OwnedBytes::from_vec(position_bytes));
    std::optional<PositionReader> position_reader;
    if (reader) position_reader = std::move(*reader);
    auto segment_postings = SegmentPostings::from_block_postings(std::move(*block), std::move(position_reader));
    std::vector<uint32_t> out;
    // The limit is well above the 140 real documents and stops a walk over damaged postings that
    // would go on too long.
    for (int steps = 0; segment_postings.doc() != TERMINATED && steps < 400; ++steps) {
      segment_postings.positions(out);
      segment_postings.advance();
    }
  };
  size_t rejected = 0;
  for (size_t i = 0; i < postings.size(); ++i) {
    // The three changes are the lowest bit, the highest bit, which ends a VInt, and the whole byte
    // inverted.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto damaged = postings;
      damaged[i] ^= flip;
      walk(damaged, positions);
      // Opened a second time because walk does not tell whether the postings were refused.
      rejected += BlockSegmentPostings::open(140, FileSlice::from_vec(damaged), IndexRecordOption::Position,
                                             IndexRecordOption::Position)
                      ? 0
                      : 1;
    }
    // Keeps the first i bytes, from none at all up to all but the last.
    walk(std::vector<uint8_t>(postings.begin(), postings.begin() + static_cast<std::ptrdiff_t>(i)), positions);
  }
  for (size_t i = 0; i < positions.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto damaged = positions;
      damaged[i] ^= flip;
      walk(postings, damaged);
    }
    walk(postings, std::vector<uint8_t>(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(i)));
  }
  // Guards the test itself: if open accepted each change, the walks alone would not show that
  // damage is noticed.
  EXPECT_GT(rejected, 0u);
  auto cut = BlockSegmentPostings::open(140, FileSlice::from_vec({}), IndexRecordOption::Position,
                                        IndexRecordOption::Position);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), ErrorKind::IoError);
  EXPECT_EQ(cut.error().io_error().message(), "Reach end of buffer while reading VInt");
}

// Whatever a damaged byte does to a term's postings, what they hand on are
// rising documents of the segment: damage shows as an error when they open
// or as postings that end early and say they are damaged, never as a
// document past the segment's count that a later lookup would stumble on.
TEST(SegmentPostings, DamagedPostingsHandOnOnlyRisingDocumentsOfTheSegment) {
  // The documents run from 0 to 897, so a limit of 900 leaves almost no room for a gap that damage
  // has made larger.
  constexpr uint32_t kMaxDoc = 900;
  for (IndexRecordOption mode : {IndexRecordOption::Basic, IndexRecordOption::Freq, IndexRecordOption::Position}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::vector<DocPostings> docs;
    for (uint32_t i = 0; i < 300; ++i) docs.push_back({i * 3, 1 + i % 3, {}});
    const auto field = write_field(mode, {{"t", docs}});
    const auto postings = field.postings_of(0);
    size_t reported = 0;
    for (size_t i = 0; i < postings.size(); ++i) {
      for (uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
        auto damaged = postings;
        damaged[i] ^= flip;
        auto block = BlockSegmentPostings::open(300, FileSlice::from_vec(damaged), mode, mode, kMaxDoc);
        if (!block) {
          // Bytes that run out and bytes that contradict each other are both valid ways to refuse;
          // other kinds of error are not.
          EXPECT_TRUE(block.error().kind() == ErrorKind::DataCorruption || block.error().kind() == ErrorKind::IoError)
              << block.error().debug();
          ++reported;
          continue;
        }
        auto walked = SegmentPostings::from_block_postings(std::move(*block), std::nullopt);
        // Optional, because document 0 is a valid first result and has nothing before it to
        // compare with.
        std::optional<DocId> previous;
        // No step limit is needed: documents that strictly rise below 900 must end, and a failed
        // ASSERT leaves the test.
        for (DocId doc = walked.doc(); doc != TERMINATED; doc = walked.advance()) {
          ASSERT_LT(doc, kMaxDoc) << "byte " << i << " ^ " << int(flip);
          if (previous) {
            ASSERT_GT(doc, *previous) << "byte " << i << " ^ " << int(flip);
          }
          previous = doc;
        }
        // Asked after the walk, since damage in a later block is found only when the cursor gets
        // there.
        reported += walked.block_postings().is_damaged() ? 1 : 0;
      }
    }
    // Four changes are tried per byte and each counts at most once, so more than a quarter must be
    // reported. The rest may leave a list that is still valid.
    EXPECT_GT(reported, postings.size());
  }
  // A block whose documents repeat one is damage wherever in the block the
  // repeat lies, though its skip entry agrees with it.
  for (uint32_t repeated : {1u, 5u, 64u, 124u, 125u, 127u}) {
    std::vector<DocPostings> repeating;
    for (uint32_t i = 0; i < 300; ++i) repeating.push_back({i * 3, 1, {}});
    // Doubles the entry before the insertion point: with repeated = 5 the list starts 0, 3, 6, 9,
    // 12, 12. The standard lets insert take a reference to an element of the same vector.
    repeating.insert(repeating.begin() + repeated, repeating[repeated - 1]);
    const auto written = write_field(IndexRecordOption::Basic, {{"t", repeating}});
    auto block = BlockSegmentPostings::open(static_cast<uint32_t>(repeating.size()),
                                            FileSlice::from_vec(written.postings_of(0)), IndexRecordOption::Basic,
                                            IndexRecordOption::Basic, kMaxDoc);
    // Opening succeeds and the first block is then marked as damaged and left without documents,
    // so a caller must ask is_damaged to tell this from a normal end.
    ASSERT_TRUE(block) << repeated;
    EXPECT_TRUE(block->is_damaged()) << repeated;
    EXPECT_TRUE(block->docs().empty()) << repeated;
  }
  // More documents than the segment has cannot be one term's.
  const auto field = write_field(IndexRecordOption::Freq, {{"t", spaced_docs(5)}});
  auto too_many = BlockSegmentPostings::open(5, FileSlice::from_vec(field.postings_of(0)), IndexRecordOption::Freq,
                                             IndexRecordOption::Freq, 4);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), ErrorKind::DataCorruption);
}

}  // namespace
}  // namespace korvane
