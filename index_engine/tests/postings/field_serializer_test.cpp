/*
 * Writes small posting lists through the field serializer into memory and compares the stored
 * bytes, skip entries and term infos with values worked out by hand. Input goes from spaced_docs
 * through write_field, which closes the serializer before the bytes are read back with postings_of
 * and positions_of. The expectations therefore pin the stored layout itself: full blocks of 128
 * are bit-packed and the remainder is a VInt tail. The death tests at the end drive the serializer
 * directly, because write_field keeps the call order they have to break.
 */
#include <gtest/gtest.h>

#include <vector>

#include "index_engine/common/vint.h"
#include "index_engine/postings/skip.h"
#include "index_engine/tests/postings/postings_test_support.h"

namespace korvane {
namespace {

using testing::spaced_docs;
using testing::TermPostings;
using testing::write_field;

std::vector<uint8_t> repeat(uint8_t byte, size_t n) { return std::vector<uint8_t>(n, byte); }

// Joins the parts in the order given, so an expected value reads like the stored layout from left
// to right.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(FieldSerializer, FewerThan128DocumentsAreATailWithoutSkipData) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", spaced_docs(127)}});
  // A one-byte VInt holds its value in the low seven bits and sets the high bit as its end mark.
  // Document 0 gives 0x80, the 126 gaps of 1 give 0x81, and the 127 frequencies of 1 follow.
  EXPECT_EQ(field.postings_of(0), concat({{0x80}, repeat(0x81, 126), repeat(0x81, 127)}));
  EXPECT_EQ(field.term_infos[0].doc_freq, 127u);
}

TEST(FieldSerializer, ExactlyOneFullBlockHasOneSkipEntryAndAnEmptyTail) {
  const auto field = write_field(IndexRecordOption::Freq, {{"t", spaced_docs(128)}});
  const auto bytes = field.postings_of(0);
  // One length byte, an 8-byte skip entry, then 128 gaps and 128 frequencies at one bit each,
  // which is 16 bytes apiece. The length byte is 8 with the end mark, 0x88.
  ASSERT_EQ(bytes.size(), 1u + 8 + 16 + 16);
  EXPECT_EQ(bytes[0], 0x88);
  const SkipEntry entry = read_skip_entry(bytes.data() + 1, IndexRecordOption::Freq);
  EXPECT_EQ(entry.last_doc, 127u);
  EXPECT_EQ(entry.doc_num_bits, 1);
  EXPECT_EQ(entry.tf_num_bits, 1);
  // No field norms: no bound to choose by.
  EXPECT_EQ(entry.block_wand_fieldnorm_id, 0);
  EXPECT_EQ(entry.block_wand_term_freq, 0);
}

TEST(FieldSerializer, DocumentsZeroTo127PackToWidthOneIn16Bytes) {
  const auto field = write_field(IndexRecordOption::Basic, {{"t", spaced_docs(128)}});
  // Skip length 5, the 5-byte entry, then the block of gaps 0, 1, 1, ...:
  // lane 0 starts with the 0.
  EXPECT_EQ(field.postings_of(0),
            concat({{0x85, 127, 0, 0, 0, 1}, {0xFE, 0xFF, 0xFF, 0xFF}, repeat(0xFF, 12)}));
}

TEST(FieldSerializer, ThreeHundredDocumentsInAPositionField) {
  // 300 documents are two blocks of 128 and a tail of 44. With positions a skip entry takes 12
  // bytes, so the skip length is 24 (0x98) and the second entry starts at byte 1 + 12.
  const auto field = write_field(IndexRecordOption::Position, {{"t", spaced_docs(300, 0, 2)}});
  const auto bytes = field.postings_of(0);
  EXPECT_EQ(bytes[0], 0x98);
  const SkipEntry first = read_skip_entry(bytes.data() + 1, IndexRecordOption::Position);
  const SkipEntry second = read_skip_entry(bytes.data() + 13, IndexRecordOption::Position);
  EXPECT_EQ(first.last_doc, 254u);
  EXPECT_EQ(second.last_doc, 510u);
  // The second block's gaps start from 254, not from 0.
  EXPECT_EQ(first.doc_num_bits, 2);
  // A gap of 2 needs two bits. Counted from 0, the second block's first gap would be 256 and would
  // widen the whole block to nine bits.
  EXPECT_EQ(second.doc_num_bits, 2);
  EXPECT_EQ(first.tf_sum, 128u);
  // Each block holds 128 gaps at two bits (32 bytes) and 128 frequencies at one bit (16 bytes), 96
  // bytes for both. The tail begins after these and the 25 bytes of skip length and entries.
  const size_t blocks = 2 * (16 * 2 + 16 * 1);
  // The tail: 44 gaps of 2, then 44 frequencies of 1.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 25 + blocks, bytes.end()),
            concat({repeat(0x82, 44), repeat(0x81, 44)}));
}

TEST(FieldSerializer, PositionsBeyond128SplitIntoABlockAndVIntTail) {
  // The 130 deltas are one full block and two left over: 0x81 counts one block, the next byte is
  // its width, and the last two bytes are the leftover deltas as VInts.
  const auto field = write_field(IndexRecordOption::Position, {{"t", {{3, 130, {}}}}});
  // Deltas 0, 1, 1, ...: the first 128 pack at width 1.
  EXPECT_EQ(field.positions_of(0), concat({{0x81, 1, 0xFE, 0xFF, 0xFF, 0xFF}, repeat(0xFF, 12), {0x81, 0x81}}));
}

TEST(FieldSerializer, TermsFollowEachOtherInThePostingsBody) {
  const auto field = write_field(
      IndexRecordOption::Basic, {{"a", spaced_docs(10)}, {"b", spaced_docs(20)}, {"c", spaced_docs(30)}}, std::nullopt, 77);
  // The 8-byte header holds the token total given to write_field. Each document takes one tail
  // byte here, so the lists need 10 + 20 + 30 bytes, and the ranges are counted from the end of
  // the header.
  EXPECT_EQ(field.postings.size(), 8u + 60);
  EXPECT_EQ(load_u64_le(field.postings.data()), 77u);
  EXPECT_EQ(field.term_infos[0].postings_range, (ByteRange{0, 10}));
  EXPECT_EQ(field.term_infos[1].postings_range, (ByteRange{10, 30}));
  EXPECT_EQ(field.term_infos[2].postings_range, (ByteRange{30, 60}));
  EXPECT_TRUE(field.positions.empty());
}

// Field lengths 1 and 3 with average 3: cache[3] is exactly twice cache[1],
// so tf 2 at length 1 and tf 4 at length 3 score the same.
TEST(FieldSerializer, BlockMaxIsTheBestDocumentLaterOnTies) {
  struct Case {
    std::vector<std::pair<uint32_t, uint8_t>> special;  // (tf, fieldnorm id) at docs 10 and 100
    uint8_t want_id;
    uint8_t want_tf;
  };
  // The first two cases are ties, and document 100 wins whichever pair it holds. In the third,
  // document 10 is strictly better and wins although it comes earlier; its frequency of 1000 is
  // stored as 255, the most one byte can hold.
  const std::vector<Case> cases = {
      {{{2, 1}, {4, 3}}, 3, 4},
      {{{4, 3}, {2, 1}}, 1, 2},
      {{{1000, 1}, {1, 1}}, 1, 255},
  };
  for (const Case& c : cases) {
    // The other 126 documents have length 1 and frequency 1, which scores below the winner in each
    // case. The total of 3 * 128 tokens over 128 documents makes the average length 3.
    std::vector<uint8_t> ids(128, 1);
    auto docs = spaced_docs(128);
    docs[10].term_freq = c.special[0].first;
    ids[10] = c.special[0].second;
    docs[100].term_freq = c.special[1].first;
    ids[100] = c.special[1].second;
    const auto field = write_field(IndexRecordOption::Freq, {{"t", docs}},
                                   FieldNormReader(OwnedBytes::from_vec(ids)), 3 * 128);
    const SkipEntry entry = read_skip_entry(field.postings_of(0).data() + 1, IndexRecordOption::Freq);
    EXPECT_EQ(entry.block_wand_fieldnorm_id, c.want_id);
    EXPECT_EQ(entry.block_wand_term_freq, c.want_tf);
  }
}

TEST(FieldSerializer, NoBoundWithoutNormDocuments) {
  auto docs = spaced_docs(128);
  docs[5].term_freq = 9;
  // A norm reader is passed, but it covers no documents. Both bound fields stay 0 even though
  // document 5 has a frequency of 9.
  const auto field = write_field(IndexRecordOption::Freq, {{"t", docs}}, FieldNormReader(OwnedBytes()), 100);
  const SkipEntry entry = read_skip_entry(field.postings_of(0).data() + 1, IndexRecordOption::Freq);
  EXPECT_EQ(entry.block_wand_fieldnorm_id, 0);
  EXPECT_EQ(entry.block_wand_term_freq, 0);
}

void open_term_twice() {
  VecWriter term_write;
  VecWriter postings_write;
  VecWriter positions_write;
  auto serializer =
      FieldSerializer::create(term_write, postings_write, positions_write, IndexRecordOption::Basic, 0, std::nullopt);
  const uint8_t key[1] = {'a'};
  (void)serializer->new_term(key, 0);
  (void)serializer->new_term(key, 0);
}

// Announces a frequency of 2 but hands over a single delta; in a position field the two must
// agree.
void write_fewer_positions_than_the_frequency() {
  VecWriter term_write;
  VecWriter postings_write;
  VecWriter positions_write;
  auto serializer = FieldSerializer::create(term_write, postings_write, positions_write, IndexRecordOption::Position,
                                            0, std::nullopt);
  const uint8_t key[1] = {'a'};
  (void)serializer->new_term(key, 0);
  const uint32_t deltas[1] = {0};
  serializer->write_doc(0, 2, deltas);
}

// EXPECT_DEATH runs its statement in a child process and matches the message on stderr, so the
// abort does not end the test run. Googletest runs suites whose names end in DeathTest before the
// others.
TEST(FieldSerializerDeathTest, CallerFaultsStopTheProcess) {
  EXPECT_DEATH(open_term_twice(), "Called new_term, while the previous term was not closed.");
  EXPECT_DEATH(write_fewer_positions_than_the_frequency(), "assertion failed");
}

}  // namespace
}  // namespace korvane
