/*
 * Tests the three column codecs on their own, below the fast-field serializer: exact bytes, exact
 * read-back, size estimates and refusal of damaged data. The helpers form a chain in which
 * try_encode writes a column to memory, decode opens it with the matching reader, and the
 * round-trip checks compare the values. The codec data here carries no id byte, so the caller has
 * to remember which codec wrote it. Bitpacked and MultiLinearInterpol are expected to store any
 * column given here, while LinearInterpol may refuse one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/common/vint.h"
#include "index_engine/fastfield_codecs/bitpacked.h"
#include "index_engine/fastfield_codecs/codec_math.h"
#include "index_engine/fastfield_codecs/linear_interpol.h"
#include "index_engine/fastfield_codecs/multi_linear_interpol.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Needs at least one value, because the iterators are dereferenced.
ColumnStats stats_of(const std::vector<uint64_t>& values) {
  const auto [min, max] = std::minmax_element(values.begin(), values.end());
  return {*min, *max, values.size()};
}

// The codec data of a column (without the id byte), or the writer's refusal.
IoResult<std::vector<uint8_t>> try_encode(FastFieldCodecId codec, const std::vector<uint64_t>& values) {
  // The bytes collect in the shared log, from which they are returned once the codec has finished.
  auto log = std::make_shared<testing::WriterLog>();
  testing::MemoryWriter writer(log);
  const VecColumn column(values);
  const ColumnStats stats = stats_of(values);
  IoResult<void> written;
  switch (codec) {
    case FastFieldCodecId::Bitpacked: written = Bitpacked::serialize(writer, stats, column); break;
    case FastFieldCodecId::LinearInterpol: written = LinearInterpol::serialize(writer, stats, column); break;
    case FastFieldCodecId::MultiLinearInterpol: written = MultiLinearInterpol::serialize(writer, stats, column); break;
  }
  // Bytes written before a refusal are dropped with the log; the caller sees the error alone.
  if (!written) return std::unexpected(written.error());
  return log->bytes;
}

// For columns the codec has to accept: a refusal fails the test, and the empty result lets the
// caller carry on to its own checks.
std::vector<uint8_t> encode(FastFieldCodecId codec, const std::vector<uint64_t>& values) {
  auto data = try_encode(codec, values);
  EXPECT_TRUE(data.has_value()) << data.error().message();
  return data.value_or(std::vector<uint8_t>{});
}

// Every value read back, with the column's bounds.
struct Decoded {
  std::vector<uint64_t> values;
  uint64_t min_value;
  uint64_t max_value;
};

// The caller supplies the count because a bitpacked column stores none. The bounds are taken from
// the reader, not computed from the values, so they test what was stored.
template <class Reader>
Decoded read_all(const Result<Reader>& reader, size_t count) {
  EXPECT_TRUE(reader.has_value());
  Decoded d{{}, reader->min_value(), reader->max_value()};
  for (size_t p = 0; p < count; ++p) d.values.push_back(reader->get(p));
  return d;
}

Decoded decode(FastFieldCodecId codec, const std::vector<uint8_t>& data, size_t count) {
  OwnedBytes bytes = OwnedBytes::from_vec(data);
  switch (codec) {
    case FastFieldCodecId::Bitpacked: return read_all(BitpackedReader::open(bytes), count);
    case FastFieldCodecId::LinearInterpol: return read_all(LinearInterpolReader::open(bytes), count);
    case FastFieldCodecId::MultiLinearInterpol: return read_all(MultiLinearInterpolReader::open(bytes), count);
  }
  // The three cases above return, so this is reached for no codec listed there.
  return {};
}

void expect_round_trip(FastFieldCodecId codec, const std::vector<uint64_t>& values, const char* label) {
  const Decoded d = decode(codec, encode(codec, values), values.size());
  EXPECT_EQ(d.values, values) << label << " codec " << int(codec);
  EXPECT_EQ(d.min_value, stats_of(values).min_value) << label;
  EXPECT_EQ(d.max_value, stats_of(values).max_value) << label;
}

// An interpolating codec either stores a column so that it reads back
// exactly or refuses it; it never stores values it cannot give back.
// Returns whether it stored the column.
bool expect_exact_or_refused(FastFieldCodecId codec, const std::vector<uint64_t>& values, const char* label) {
  const auto data = try_encode(codec, values);
  if (!data) {
    // A refusal has to be of kind InvalidInput and may not come from Bitpacked, which can
    // represent any column.
    EXPECT_NE(codec, FastFieldCodecId::Bitpacked) << label;
    EXPECT_EQ(data.error().kind(), IoErrorKind::InvalidInput) << label;
    return false;
  }
  EXPECT_EQ(decode(codec, *data, values.size()).values, values) << label << " codec " << int(codec);
  return true;
}

// The choice the fast-field serializer makes from the estimates: Bitpacked
// always, LinearInterpol above 2 values when max + (max − min) fits,
// MultiLinearInterpol from 5000 values on; lowest ratio first, ties in that
// order.
FastFieldCodecId choose(const std::vector<uint64_t>& values) {
  const ColumnStats stats = stats_of(values);
  const VecColumn column(values);
  std::vector<std::pair<float, FastFieldCodecId>> candidates = {
      {static_cast<float>(bits_needed(stats.max_value - stats.min_value)) / 64.0f, FastFieldCodecId::Bitpacked}};
  const uint64_t span = stats.max_value - stats.min_value;
  // Written as a subtraction because max + span itself could wrap: kMax - span cannot, since the
  // span is at most kMax.
  if (stats.value_count > 2 && stats.max_value <= kMax - span) {
    candidates.push_back({LinearInterpolCodec::estimate(column, stats), FastFieldCodecId::LinearInterpol});
    // Sits inside the first condition, so a long column near 2^64 loses both interpolating codecs,
    // not just the single line.
    if (stats.value_count >= 5000) {
      candidates.push_back({MultiLinearInterpolCodec::estimate(column, stats), FastFieldCodecId::MultiLinearInterpol});
    }
  }
  // A stable sort keeps the order of insertion on equal ratios, so the simpler codec wins a tie.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return candidates.front().second;
}

TEST(CodecMathTest, SlopeAndSaturation) {
  // A slope divides by count - 1, so counts of 0 and 1 get 0 instead of a division by zero. Four
  // values from 10 to 40 have three steps of 10.
  EXPECT_EQ(get_slope(5, 100, 0), 0.0f);
  EXPECT_EQ(get_slope(5, 100, 1), 0.0f);
  EXPECT_EQ(get_slope(10, 40, 4), 10.0f);
  EXPECT_EQ(get_slope(40, 10, 4), -10.0f);
  // Converting a float outside the target's range to an integer is undefined in C++, so these
  // helpers clamp to the nearest limit, turn NaN into 0 and otherwise cut toward zero: 3.99
  // becomes 3 and -3.99 becomes -3.
  EXPECT_EQ(sat_u64(-3.5f), 0u);
  EXPECT_EQ(sat_u64(std::nanf("")), 0u);
  EXPECT_EQ(sat_u64(3.99f), 3u);
  EXPECT_EQ(sat_u64(1e30f), kMax);
  EXPECT_EQ(sat_i64(-3.99f), -3);
  EXPECT_EQ(sat_i64(-1e30f), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(sat_i64(1e30f), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(sat_i64(std::nanf("")), 0);
}

TEST(BitpackedTest, PinnedBytes) {
  // Distances 0, 2 and 1 from the minimum at 2 bits each make 0 + 8 + 16 = 0x18. Seven zero bytes
  // follow, then minimum 5 and span 2 as 8-byte numbers.
  std::vector<uint8_t> expected = {0x18, 0, 0, 0, 0, 0, 0, 0};
  for (uint64_t n : {uint64_t{5}, uint64_t{2}}) write_u64_le(n, expected);
  EXPECT_EQ(encode(FastFieldCodecId::Bitpacked, {5, 7, 6}), expected);

  // All values equal: width 0, no data, every read gives the minimum.
  std::vector<uint8_t> constant(7, 0);
  // Nothing but the seven closing bytes, the minimum 9 and the span 0. The number of values
  // appears nowhere, so any count of nines gives these bytes.
  for (uint64_t n : {uint64_t{9}, uint64_t{0}}) write_u64_le(n, constant);
  EXPECT_EQ(encode(FastFieldCodecId::Bitpacked, {9, 9, 9, 9}), constant);
  EXPECT_EQ(decode(FastFieldCodecId::Bitpacked, constant, 4).values, (std::vector<uint64_t>{9, 9, 9, 9}));
}

TEST(BitpackedTest, SlotWriterInACompositeFile) {
  auto log = std::make_shared<testing::WriterLog>();
  CompositeFileWriter composite(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log)));
  // Field 2, index 1, bounds 5 and 7. The bounds come first because they fix the width, so each
  // value added later has to lie between them.
  auto column = begin_bitpacked_slot(composite, 2, 1, 5, 7);
  ASSERT_TRUE(column.has_value());
  for (uint64_t v : {5, 7, 6}) ASSERT_TRUE(column->add(v));
  // The slot is closed before the composite file it writes into; the close is what adds the
  // closing bytes and footer.
  ASSERT_TRUE(column->close());
  ASSERT_TRUE(std::move(composite).close());

  const auto file = CompositeFile::open(FileSlice::from_vec(log->bytes));
  ASSERT_TRUE(file.has_value());
  const auto slot = file->slot_slice(2, 1)->read_bytes();
  ASSERT_TRUE(slot.has_value());
  // One id byte, one byte of packed values, seven closing bytes and the 16-byte footer.
  ASSERT_EQ(slot->len(), 25u);
  EXPECT_EQ((*slot)[0], 1);
  // The reader expects the codec data alone, so the id byte is sliced off first.
  const auto reader = BitpackedReader::open(slot->slice(1, slot->len()));
  EXPECT_EQ(read_all(reader, 3).values, (std::vector<uint64_t>{5, 7, 6}));
}

TEST(LinearInterpolTest, PinnedBytes) {
  std::vector<uint8_t> exact(7, 0);
  // The first two footer numbers describe the deviations and are 0 on an exact line. First and
  // last value, the count 4, minimum and maximum follow.
  for (uint64_t n : {0, 0, 10, 40, 4, 10, 40}) write_u64_le(n, exact);
  EXPECT_EQ(encode(FastFieldCodecId::LinearInterpol, {10, 20, 30, 40}), exact);
  EXPECT_EQ(1 + exact.size(), 64u);

  const std::vector<uint8_t> off_line = encode(FastFieldCodecId::LinearInterpol, {10, 21, 29, 40});
  // The line runs 10, 20, 30, 40, so the values are off by 0, 1, -1 and 0. Adding 1 makes them
  // non-negative: 1, 2, 0, 1, packed as 1 + (2 << 2) + (0 << 4) + (1 << 6) = 0x49. That is one
  // byte, then seven closing bytes and the 56-byte footer.
  ASSERT_EQ(off_line.size(), 1 + 7 + 56u);
  EXPECT_EQ(off_line[0], 0x49);  // deviations 1, 2, 0, 1 at width 2
  const auto reader = LinearInterpolReader::open(OwnedBytes::from_vec(off_line));
  ASSERT_TRUE(reader.has_value());
  // The line gives 30 at position 2; the stored deviation 0 less the shift of 1 brings it back to
  // 29.
  EXPECT_EQ(reader->get(2), 29u);
}

// Columns of every shape read back exactly with every codec that may store
// them; the estimates pick the codec the shape suits.
TEST(FastFieldCodecTest, ChoiceAndRoundTripByShape) {
  // A fixed seed keeps the columns, and with them the expected choices, the same on each run.
  std::mt19937_64 rng(17);
  struct Shape {
    const char* name;
    std::vector<uint64_t> values;
    FastFieldCodecId chosen;
  };
  std::vector<Shape> shapes;
  {
    std::vector<uint64_t> rising;
    // The noise of 0 to 3 stays tiny against the slope of 1000, so the deviations need few bits.
    // With 3000 values the column is below the 5000 that admit MultiLinearInterpol.
    for (uint64_t i = 0; i < 3000; ++i) rising.push_back(1'000'000 + 1000 * i + rng() % 4);
    shapes.push_back({"rising", rising, FastFieldCodecId::LinearInterpol});
  }
  {
    std::vector<uint64_t> falling;
    for (uint64_t i = 0; i < 6000; ++i) falling.push_back(10'000'000 - 1000 * i + rng() % 4);
    shapes.push_back({"falling", falling, FastFieldCodecId::MultiLinearInterpol});
  }
  shapes.push_back({"constant", std::vector<uint64_t>(6000, 77), FastFieldCodecId::Bitpacked});
  {
    std::vector<uint64_t> near_top;
    // The largest value is kMax - 1 and the span 5999, so their sum passes 2^64 and Bitpacked is
    // the sole candidate, however straight the line is.
    for (uint64_t i = 0; i < 6000; ++i) near_top.push_back(kMax - 6000 + i);
    shapes.push_back({"near 2^64", near_top, FastFieldCodecId::Bitpacked});
  }
  {
    std::vector<uint64_t> random;
    // Values up to 999,999 need 20 bits, and a line through them leaves deviations no smaller.
    for (int i = 0; i < 6000; ++i) random.push_back(rng() % 1'000'000);
    shapes.push_back({"random", random, FastFieldCodecId::Bitpacked});
  }

  for (const Shape& shape : shapes) {
    EXPECT_EQ(choose(shape.values), shape.chosen) << shape.name;
    expect_round_trip(shape.chosen, shape.values, shape.name);
    expect_round_trip(FastFieldCodecId::Bitpacked, shape.values, shape.name);
    // The codec has to be exact for each shape, including those where the choice would not offer
    // it.
    expect_round_trip(FastFieldCodecId::MultiLinearInterpol, shape.values, shape.name);
    // The result is ignored, as this codec may refuse a shape; where it is the chosen one, the
    // round trip above already demands success.
    expect_exact_or_refused(FastFieldCodecId::LinearInterpol, shape.values, shape.name);
  }
}

TEST(FastFieldCodecTest, ValuesWrappingAround2To64ReadBackExactly) {
  // Steps such as kMax to 0 span the full range, so differences and line values wrap; reading back
  // has to undo the same wrap modulo 2^64.
  const std::vector<std::vector<uint64_t>> columns = {
      {kMax, 0, kMax - 5, 3, kMax},
      {0, kMax, 1, kMax - 1},
      {kMax - 2, kMax - 1, kMax},
      {1, kMax / 2, kMax},
  };
  int stored_by_line = 0;
  for (const auto& values : columns) {
    expect_round_trip(FastFieldCodecId::Bitpacked, values, "wrapping");
    expect_round_trip(FastFieldCodecId::MultiLinearInterpol, values, "wrapping");
    stored_by_line += expect_exact_or_refused(FastFieldCodecId::LinearInterpol, values, "wrapping") ? 1 : 0;
  }
  // Guards the loop against passing emptily: if the codec refused all four columns, no linear
  // read-back would have been tested.
  EXPECT_GE(stored_by_line, 2);

  // Rising just below 2^64: the float slope overshoots, so the line wraps
  // past 2^64 before the values do; one line cannot hold these deviations.
  std::vector<uint64_t> near_top;
  for (uint64_t i = 0; i < 6000; ++i) near_top.push_back(kMax - 6000 + i);
  EXPECT_FALSE(expect_exact_or_refused(FastFieldCodecId::LinearInterpol, near_top, "near top"));
}

TEST(MultiLinearInterpolTest, ThousandValuesMakeTwoChunks) {
  std::vector<uint64_t> values;
  // The slope changes exactly at 512, where the second chunk starts: the first rises by 5 a step,
  // the second falls by 7. The second chunk holds the remaining 488 values.
  for (uint64_t i = 0; i < 1000; ++i) values.push_back(i < 512 ? 5 * i : 100'000 - 7 * i);
  const std::vector<uint8_t> data = encode(FastFieldCodecId::MultiLinearInterpol, values);
  const auto reader = MultiLinearInterpolReader::open(OwnedBytes::from_vec(data));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->num_chunks(), 2u);
  EXPECT_EQ(reader->value_count(), 1000u);
  // Positions 511 and 512 lie on either side of the chunk border, where picking the wrong line
  // would show.
  EXPECT_EQ(reader->get(511), values[511]);
  EXPECT_EQ(reader->get(512), values[512]);
  std::vector<uint64_t> range(20);
  // Twenty values from position 500 cross the border: 12 come from the first chunk and 8 from the
  // second.
  reader->get_range(500, range);
  EXPECT_TRUE(std::equal(range.begin(), range.end(), values.begin() + 500));

  // Footer: 24 bytes, VInt 2, two 29-byte records; its length closes the data.
  const uint32_t footer_len = load_u32_le(data.data() + data.size() - 4);
  EXPECT_EQ(footer_len, 24u + 1 + 2 * 29);
  // Chunk 1 ends its own line at the last value: its slope is (last − first) / 487.
  const size_t record1 = data.size() - 4 - 29;
  // The last record ends just before the 4-byte length, and its slope sits at byte 24, ahead of
  // the width byte. It is copied with memcpy because the address need not be aligned for a float.
  float slope;
  std::memcpy(&slope, data.data() + record1 + 24, 4);
  // get_slope takes the number of values, 488, and divides by one less: (93,007 - 96,416) / 487 =
  // -7.
  EXPECT_EQ(slope, get_slope(values[512], values[999], 488));
}

TEST(FastFieldCodecTest, EstimatesOfAnExactLine) {
  std::vector<uint64_t> line;
  // 10,240 values are 20 chunks of 512, so no chunk is partly filled.
  for (uint64_t i = 0; i < 10'240; ++i) line.push_back(3 * i);
  const VecColumn column(line);
  const ColumnStats stats = stats_of(line);
  // On an exact line the deviations cost no bits, so what remains is the fixed part: 56 for the
  // single line against 29 for each of 20 chunks. Both are divided by 64 per value, which makes
  // them comparable with the bit ratio of Bitpacked.
  EXPECT_EQ(LinearInterpolCodec::estimate(column, stats), 56.0f / (10'240.0f * 64));
  EXPECT_EQ(MultiLinearInterpolCodec::estimate(column, stats), (29.0f * 20) / (10'240.0f * 64));
}

TEST(FastFieldCodecTest, ShortColumnsAreDataCorruption) {
  // One byte less than the 16-byte footer; the linear case below is likewise one short of its 56
  // bytes, and three bytes cannot hold the 4-byte footer length.
  EXPECT_EQ(BitpackedReader::open(OwnedBytes::from_vec(std::vector<uint8_t>(15))).error().kind(),
            ErrorKind::DataCorruption);
  EXPECT_EQ(LinearInterpolReader::open(OwnedBytes::from_vec(std::vector<uint8_t>(55))).error().kind(),
            ErrorKind::DataCorruption);
  EXPECT_EQ(MultiLinearInterpolReader::open(OwnedBytes::from_vec({1, 2, 3})).error().kind(),
            ErrorKind::DataCorruption);

  // A linear column claiming more values than its data holds.
  std::vector<uint8_t> data = encode(FastFieldCodecId::LinearInterpol, {10, 21, 29, 40});
  write_u64_le(1000, data);  // stretch the stored count: rewrite the footer
  data.erase(data.end() - 8, data.end());
  // The last three of the seven footer numbers are count, minimum and maximum, so the count starts
  // 24 bytes before the end.
  const size_t count_at = data.size() - 24;
  for (int i = 0; i < 8; ++i) data[count_at + i] = static_cast<uint8_t>(uint64_t{1000} >> (8 * i));
  // At width 2, 1000 values need 250 bytes, while the stream has one byte and its closing zeros.
  EXPECT_EQ(LinearInterpolReader::open(OwnedBytes::from_vec(data)).error().kind(), ErrorKind::DataCorruption);
}

// Damaged columns are refused when they are opened, so that reading any
// position below the reported count stays inside the stored bytes.
TEST(FastFieldCodecTest, ColumnsTooShortForTheirValuesAreRefusedOnOpen) {
  const auto u64s = [](std::initializer_list<uint64_t> numbers) {
    std::vector<uint8_t> bytes;
    for (uint64_t n : numbers) write_u64_le(n, bytes);
    return bytes;
  };
  // Minimum and amplitude alone, 8 bytes each. Byte 15 is the top byte of the little-endian
  // amplitude, so setting it to 1 gives 2^56.
  std::vector<uint8_t> wide_bitpacked(16, 0);
  wide_bitpacked[15] = 1;  // amplitude 2^56: width 64, and no packed stream at all
  std::vector<uint8_t> stream_cut = encode(FastFieldCodecId::Bitpacked, {5, 7, 6});
  stream_cut.erase(stream_cut.begin());  // 7 stream bytes left for 3 values of width 2
  std::vector<uint8_t> bounds_past_top(7, 0);
  // A minimum of kMax - 1 plus a span of 2 would put the maximum past the largest uint64_t.
  for (uint64_t n : {kMax - 1, uint64_t{2}}) write_u64_le(n, bounds_past_top);
  std::vector<uint8_t> linear_cut = encode(FastFieldCodecId::LinearInterpol, {10, 21, 29, 40});
  // Byte 0 holds the deviations, so byte 1 is the first of the seven closing zeros; the footer
  // stays intact.
  linear_cut.erase(linear_cut.begin() + 1);  // one closing zero byte short

  struct Case {
    const char* name;
    FastFieldCodecId codec;
    std::vector<uint8_t> bytes;
  };
  // In the linear footer-only case the first number, 2^57, calls for full-width deviations, and
  // the count says one value is present, yet no stream bytes precede the footer.
  const std::vector<Case> cases = {
      {"bitpacked footer only", FastFieldCodecId::Bitpacked, wide_bitpacked},
      {"bitpacked bounds past 2^64", FastFieldCodecId::Bitpacked, bounds_past_top},
      {"linear footer only, count 1", FastFieldCodecId::LinearInterpol, u64s({uint64_t{1} << 57, 0, 0, 0, 1, 0, 0})},
      {"linear stream cut", FastFieldCodecId::LinearInterpol, linear_cut},
  };
  for (const Case& c : cases) {
    const OwnedBytes bytes = OwnedBytes::from_vec(c.bytes);
    // Generic because the two readers have different result types. An opened column gives an empty
    // optional, so it fails the comparison below instead of having its error read.
    const auto error_of = [](const auto& opened) {
      return opened.has_value() ? std::optional<ErrorKind>() : opened.error().kind();
    };
    const std::optional<ErrorKind> kind = c.codec == FastFieldCodecId::Bitpacked
                                              ? error_of(BitpackedReader::open(bytes))
                                              : error_of(LinearInterpolReader::open(bytes));
    EXPECT_EQ(kind, ErrorKind::DataCorruption) << c.name;
  }
  // Bitpacked stores no count: a cut stream opens, but says it holds nothing,
  // which is what the fast-field readers check their documents against.
  const auto cut = BitpackedReader::open(OwnedBytes::from_vec(stream_cut));
  ASSERT_TRUE(cut.has_value());
  // The seven bytes left are no more than the closing bytes, so no room counts as values.
  EXPECT_EQ(cut->num_vals(), 0u);
}

TEST(FastFieldCodecTest, ReadersReportHowManyValuesTheyHold) {
  struct Case {
    std::vector<uint64_t> values;
    uint64_t bitpacked_count;  // the whole values its stream holds
  };
  std::vector<uint64_t> wide(5, 0);
  wide[3] = 1000;  // width 10: 50 bits, 7 bytes, room for exactly 5
  // The bitpacked count is the data bytes without the seven closing ones, times 8, divided by the
  // width and rounded down: 8 / 2 = 4 in the first case and 56 / 10 = 5 for `wide`.
  const std::vector<Case> cases = {
      {{5, 7, 6}, 4},                                  // width 2: 6 bits in one byte, room for 4
      {{0, 255, 3}, 3},                                // width 8: exact
      {wide, 5},
      {{9, 9, 9, 9}, std::numeric_limits<uint64_t>::max()},  // width 0: every position reads 9
  };
  for (const Case& c : cases) {
    const auto bitpacked = BitpackedReader::open(OwnedBytes::from_vec(encode(FastFieldCodecId::Bitpacked, c.values)));
    ASSERT_TRUE(bitpacked.has_value());
    EXPECT_EQ(bitpacked->num_vals(), c.bitpacked_count) << c.values.size();
    // Positions past the written values read zero bits, hence the minimum. The limit of 16 keeps
    // the loop short for width 0, where the reported count is the largest uint64_t.
    for (uint64_t p = c.values.size(); p < std::min<uint64_t>(bitpacked->num_vals(), 16); ++p) {
      EXPECT_EQ(bitpacked->get(p), bitpacked->min_value());
    }
    const auto linear =
        LinearInterpolReader::open(OwnedBytes::from_vec(encode(FastFieldCodecId::LinearInterpol, c.values)));
    ASSERT_TRUE(linear.has_value());
    // The linear footer stores the count, so it is exact where Bitpacked can only report room.
    EXPECT_EQ(linear->num_vals(), c.values.size());
  }
}

TEST(MultiLinearInterpolTest, DamagedFooters) {
  // 600 values make two chunks, of 512 and 88, so the footer has two records to cut away.
  const std::vector<uint64_t> values(600, 4);
  const std::vector<uint8_t> good = encode(FastFieldCodecId::MultiLinearInterpol, values);
  // Removes the 4-byte length and the whole 83-byte footer, then puts back the requested part. The
  // length written can differ from the bytes kept, which the last case uses.
  const auto with_footer_len = [&](uint32_t footer_len, size_t keep_footer_bytes) {
    // The packed data, the first `keep_footer_bytes` of the footer, then a length.
    std::vector<uint8_t> bytes(good.begin(), good.end() - 4 - (24 + 1 + 2 * 29) + keep_footer_bytes);
    write_u32_le(footer_len, bytes);
    return bytes;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    ErrorKind kind;
    std::string text;
  };
  // Ten bytes end inside the fixed 24-byte part; 24 end just before the chunk count; 54 include
  // the count of 2 but a single record. These run out while parsing and give IoError. The length
  // 5000 points outside the column before parsing starts, which is DataCorruption.
  const std::vector<Case> cases = {
      {with_footer_len(10, 10), ErrorKind::IoError, "failed to fill whole buffer"},
      {with_footer_len(24, 24), ErrorKind::IoError, "Reach end of buffer while reading VInt"},
      {with_footer_len(25 + 29, 25 + 29), ErrorKind::IoError, "failed to fill whole buffer"},
      {with_footer_len(5000, 24 + 1 + 58), ErrorKind::DataCorruption, "footer length beyond the column"},
  };
  for (const Case& c : cases) {
    const auto reader = MultiLinearInterpolReader::open(OwnedBytes::from_vec(c.bytes));
    ASSERT_FALSE(reader.has_value()) << c.text;
    EXPECT_EQ(reader.error().kind(), c.kind) << c.text;
    EXPECT_NE(reader.error().display().find(c.text), std::string::npos) << reader.error().display();
  }
}

TEST(MultiLinearInterpolTest, ChunkRecordsPointingOutsideAreDataCorruption) {
  const std::vector<uint64_t> values = {1, 50, 7, 1000};
  const std::vector<uint8_t> good = encode(FastFieldCodecId::MultiLinearInterpol, values);
  // Four values make one chunk, so its record is the 29 bytes before the closing 4-byte length.
  const size_t record = good.size() - 4 - 29;
  std::vector<uint8_t> far = good;
  // Byte 3 of the little-endian offset: 0x10 there adds 0x10000000, far more than the column's
  // size.
  far[record + 3] = 0x10;  // data_start_offset far past the end
  std::vector<uint8_t> late = good;
  late[record] = static_cast<uint8_t>(good.size() - 2);  // chunk data cut short
  std::vector<uint8_t> wide = good;
  // The width is the last byte of the record, at position 28. Packed widths go up to 56 and then
  // jump to 64.
  wide[record + 28] = 60;  // no stream has width 60
  for (const auto& bytes : {far, late, wide}) {
    const auto reader = MultiLinearInterpolReader::open(OwnedBytes::from_vec(bytes));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), ErrorKind::DataCorruption);
  }
}

TEST(FastFieldCodecDeathTest, BrokenCallersStop) {
  auto log = std::make_shared<testing::WriterLog>();
  testing::MemoryWriter writer(log);
  const std::vector<uint64_t> values = {1, 2};
  const VecColumn column(values);
  // The stats are minimum 3, maximum 2 and count 2. A span taken from them would wrap to a huge
  // number, so both codecs stop before writing.
  EXPECT_DEATH((void)Bitpacked::serialize(writer, {3, 2, 2}, column), "assertion failed: min_value <= max_value");
  EXPECT_DEATH((void)LinearInterpol::serialize(writer, {3, 2, 2}, column),
               "assertion failed: stats.min_value <= stats.max_value");
  const auto reader = MultiLinearInterpolReader::open(OwnedBytes::from_vec(encode(FastFieldCodecId::MultiLinearInterpol, values)));
  // Two values make one chunk, and position 512 belongs to chunk 512 / 512 = 1, which does not
  // exist.
  EXPECT_DEATH((void)reader->get(512), "chunk index within the chunk list");
}

}  // namespace
}  // namespace korvane
