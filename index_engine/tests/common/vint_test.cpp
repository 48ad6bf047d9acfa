/*
 * Pins the byte format of variable-length integers and of the values built on it: strings and byte
 * vectors with a length in front, next to fixed-width little-endian numbers. Writers append to a
 * vector, and readers take bytes from the front of a cursor, so values must be read in the order
 * they were written. Tests compare exact bytes as well as round trips, because a writer and reader
 * that changed together would still agree with each other.
 */
#include "index_engine/common/vint.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane {
namespace {

std::vector<uint8_t> encoded(uint64_t v) {
  std::vector<uint8_t> out;
  write_vint_u64(v, out);
  return out;
}

TEST(VIntTest, PinnedEncodings) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  // A byte carries seven bits of the value, lowest group first, and the high bit marks the last
  // byte. For 300 the low group is 0x2C and the rest is 2, stored as 0x82. Zero still takes one
  // byte, and the largest 64-bit value takes ten, the tenth holding a single bit.
  const std::vector<Case> cases = {
      {0, {0x80}},
      {1, {0x81}},
      {127, {0xFF}},
      {128, {0x00, 0x81}},
      {300, {0x2C, 0x82}},
      {16383, {0x7F, 0xFF}},
      {16384, {0x00, 0x00, 0x81}},
      {4294967295u, {0x7F, 0x7F, 0x7F, 0x7F, 0x8F}},
      {9223372036854775807u, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
      {std::numeric_limits<uint64_t>::max(), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.value), c.bytes) << c.value;
    const EncodedVInt buffer = encode_vint_u64(c.value);
    EXPECT_EQ(std::vector<uint8_t>(buffer.as_slice().begin(), buffer.as_slice().end()), c.bytes);
    ByteCursor cursor(c.bytes);
    EXPECT_EQ(read_vint_u64(cursor), c.value);
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(VIntTest, ByteCountFollowsSevenBitBoundaries) {
  for (int bits = 0; bits < 64; ++bits) {
    const uint64_t v = uint64_t{1} << bits;
    // A power of two and the value just below it straddle the length steps: at bits = 7, 128 needs
    // two bytes and 127 only one. For bits = 0 the value below is 0, which still takes a byte.
    EXPECT_EQ(encode_vint_u64(v).count, static_cast<size_t>(bits / 7 + 1)) << bits;
    EXPECT_EQ(encode_vint_u64(v - 1).count, static_cast<size_t>(bits == 0 ? 1 : (bits - 1) / 7 + 1)) << bits;
  }
  const uint64_t nine_bytes = (uint64_t{1} << 62) | 5;
  const EncodedVInt e = encode_vint_u64(nine_bytes);
  ASSERT_EQ(e.count, 9u);
  // The ninth byte holds bits 56 to 62; here that is 0x40, and the end mark makes it 0xC0.
  EXPECT_EQ(e.bytes[8], static_cast<uint8_t>((nine_bytes >> 56) | 0x80));
}

TEST(VIntTest, PackedU32Word) {
  const PackedVInt32 p = encode_vint_u32(300);
  // The first encoded byte sits lowest in the word, so 0x2C, 0x82 reads as 0x822C. Five bytes need
  // 40 bits, which is why the word must be wider than 32.
  EXPECT_EQ(p.word, 0x822Cu);
  EXPECT_EQ(p.count, 2u);
  const PackedVInt32 max = encode_vint_u32(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(max.word, 0x8F7F7F7F7Fu);
  EXPECT_EQ(max.count, 5u);
}

TEST(VIntTest, ReadStopsAfterTheEndByte) {
  const std::vector<uint8_t> bytes = {0x2C, 0x82, 0x05};
  ByteCursor cursor(bytes);
  EXPECT_EQ(read_vint_u64(cursor), 300u);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0], 0x05);
}

TEST(VIntTest, ReadWithoutEndByteFailsAndEmptiesTheCursor) {
  // One input has bytes but no end mark, the other has no bytes; both count as invalid data, not
  // as an early end.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x00, 0x00}, std::vector<uint8_t>{}}) {
    ByteCursor cursor(bytes);
    auto r = read_vint_u64(cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().message(), "Reach end of buffer while reading VInt");
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(VIntTest, DecodeU32) {
  // The first byte already has its high bit set, so the value is 15 and the second byte stays
  // unread.
  const std::vector<uint8_t> short_form = {0x8F, 0x81};
  ByteCursor cursor(short_form);
  EXPECT_EQ(decode_vint_u32(cursor), 15u);
  EXPECT_EQ(cursor.size(), 1u);
  const std::vector<uint8_t> max = {0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0x33};
  cursor = ByteCursor(max);
  EXPECT_EQ(decode_vint_u32(cursor), 4294967295u);
  EXPECT_EQ(cursor.size(), 1u);
  // Of a fifth byte only the low four bits count.
  const std::vector<uint8_t> wide = {0x00, 0x00, 0x00, 0x00, 0xFF};
  cursor = ByteCursor(wide);
  // Four groups fill bits 0 to 27, leaving room for four more: 0xF shifted by 28 is 0xF0000000.
  EXPECT_EQ(decode_vint_u32(cursor), 0xF0000000u);
}

TEST(VIntDeathTest, DecodeU32WithoutEndByteStops) {
  // The end mark comes in the sixth byte, one past the longest 32-bit form, so it doesn't count.
  const std::vector<uint8_t> no_end = {0x01, 0x02, 0x03, 0x04, 0x05, 0x86};
  ByteCursor cursor(no_end);
  EXPECT_DEATH(decode_vint_u32(cursor), "Corrupted data. Invalid VInt 32");
  ByteCursor empty;
  EXPECT_DEATH(decode_vint_u32(empty), "Corrupted data. Invalid VInt 32");
}

TEST(BinaryEncodingTest, FixedWidthLittleEndianRoundTrip) {
  std::vector<uint8_t> out;
  write_u8(7, out);
  write_u32_le(0x01020304, out);
  write_u64_le(0x0102030405060708, out);
  write_f32_le(-1.5f, out);
  // -1.5f has the bit pattern 0xBFC00000, stored low byte first like the integers.
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 0x00, 0x00, 0xC0, 0xBF}));
  ByteCursor cursor(out);
  EXPECT_EQ(read_u8(cursor), 7);
  EXPECT_EQ(read_u32_le(cursor), 0x01020304u);
  EXPECT_EQ(read_u64_le(cursor), 0x0102030405060708u);
  EXPECT_EQ(read_f32_le(cursor), -1.5f);
  auto past_end = read_u8(cursor);
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), unexpected_eof());
}

TEST(BinaryEncodingTest, ShortFixedWidthReadFails) {
  const std::vector<uint8_t> three = {1, 2, 3};
  ByteCursor cursor(three);
  auto r = read_u32_le(cursor);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
}

TEST(BinaryEncodingTest, StringsAndByteVectors) {
  std::vector<uint8_t> out;
  serialize_string_binary("", out);
  EXPECT_EQ(out, std::vector<uint8_t>{0x80});
  out.clear();
  serialize_string_binary("ab", out);
  serialize_byte_vec(std::vector<uint8_t>{9, 8}, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x82, 'a', 'b', 0x82, 9, 8}));
  ByteCursor cursor(out);
  EXPECT_EQ(deserialize_string_binary(cursor), "ab");
  EXPECT_EQ(deserialize_byte_vec(cursor), (std::vector<uint8_t>{9, 8}));
  EXPECT_TRUE(cursor.empty());
}

TEST(BinaryEncodingTest, ShortStringIsReturnedShorterButShortByteVecFails) {
  // 0x8A announces ten bytes but four follow. The string reader takes what is there, while the
  // byte vector reader fails and still uses up the rest.
  const std::vector<uint8_t> stored = {0x8A, 'a', 'b', 'c', 'd'};
  ByteCursor cursor(stored);
  EXPECT_EQ(deserialize_string_binary(cursor), "abcd");
  cursor = ByteCursor(stored);
  auto bytes = deserialize_byte_vec(cursor);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), unexpected_eof());
  EXPECT_TRUE(cursor.empty());
}

TEST(BinaryEncodingTest, ReadErrorsOfStrings) {
  // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 can't continue it.
  const std::vector<uint8_t> not_utf8 = {0x82, 0xC3, 0x28};
  ByteCursor cursor(not_utf8);
  auto text = deserialize_string_binary(cursor);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(text.error().message(), "stream did not contain valid UTF-8");

  const std::vector<uint8_t> no_length = {0x01};
  cursor = ByteCursor(no_length);
  // A fault in the length passes through with the integer reader's own message.
  EXPECT_EQ(deserialize_byte_vec(cursor).error().message(), "Reach end of buffer while reading VInt");
}

}  // namespace
}  // namespace korvane
