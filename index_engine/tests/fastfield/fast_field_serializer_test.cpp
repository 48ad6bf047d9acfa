/*
 * Checks which codec a column gets, that a slot written with it reads back, and how damaged slots
 * are refused. Values and their ColumnStats go to choose_fast_field_codec for the choice and to
 * the serializer for the bytes, which CodecColumnReader then opens by the id in the slot's first
 * byte. The logging test works on process-wide logger state and therefore resets it before and
 * after use.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "common/log.h"
#include "index_engine/fastfield/codec_column_reader.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Exactly on a line for the first chunk, scattered afterwards: only the
// per-chunk codec's estimate (which samples the first chunk) sees a line.
std::vector<uint64_t> line_then_noise(uint64_t count) {
  std::vector<uint64_t> values;
  // From index 512 on, the values jump between 1000 and 1,000,000 in steps of 1000: index 512
  // gives 1000 + 528 * 1000 = 529,000.
  for (uint64_t i = 0; i < count; ++i) values.push_back(i < 512 ? 3 * i : 1000 + (i * 7919 % 1000) * 1000);
  return values;
}

// The column must not be empty, since both iterators are dereferenced; the empty-column test
// writes its stats by hand.
ColumnStats stats_of(const std::vector<uint64_t>& values) {
  const auto [min, max] = std::minmax_element(values.begin(), values.end());
  return {*min, *max, values.size()};
}

TEST(FastFieldSerializerTest, CodecChoiceByColumnShape) {
  struct Case {
    const char* name;
    std::vector<uint64_t> values;
    FastFieldCodecId chosen;
  };
  // For three values on a line, Bitpacked costs 20 of 64 bits a value, about 0.31, while the
  // line's 56-byte footer spread over 3 * 64 gives about 0.29. Two values are too few for a line
  // to be considered, and equal values need 0 bits, which nothing undercuts. In the overflow case
  // the span of 2,000,000 added to the maximum passes 2^64.
  const std::vector<Case> cases = {
      {"4999 values: no per-chunk codec yet", line_then_noise(4999), FastFieldCodecId::Bitpacked},
      {"5000 values", line_then_noise(5000), FastFieldCodecId::MultiLinearInterpol},
      {"all equal", std::vector<uint64_t>(6000, 77), FastFieldCodecId::Bitpacked},
      {"two values on a line", {0, 1'000'000}, FastFieldCodecId::Bitpacked},
      {"three values on a line", {0, 500'000, 1'000'000}, FastFieldCodecId::LinearInterpol},
      {"max + span overflows", {kMax - 2'000'000, kMax - 1'000'000, kMax}, FastFieldCodecId::Bitpacked},
      {"one value", {42}, FastFieldCodecId::Bitpacked},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_fast_field_codec(Field(3), stats_of(c.values), VecColumn(c.values)), c.chosen) << c.name;

    // Written through the serializer, the slot holds the chosen codec and
    // reads back every value.
    auto log = std::make_shared<testing::WriterLog>();
    FastFieldSerializer serializer(
        CompositeFileWriter(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log))));
    ASSERT_TRUE(serializer.create_auto_codec_with_idx(Field(3), stats_of(c.values), VecColumn(c.values), 1));
    ASSERT_TRUE(std::move(serializer).close());
    const auto file = CompositeFile::open(FileSlice::from_vec(log->bytes));
    ASSERT_TRUE(file.has_value());
    // The column was written at index 1, so index 0 of the same field has to stay empty.
    ASSERT_FALSE(file->slot_slice(3, 0).has_value());
    const auto column = CodecColumnReader::open(*file->slot_slice(3, 1));
    ASSERT_TRUE(column.has_value()) << c.name;
    EXPECT_EQ(column->codec(), c.chosen) << c.name;
    // A bitpacked slot stores no count and reports how many whole values fit its stream, so the
    // number can exceed what was written; for the all-equal column it is the largest uint64_t.
    ASSERT_GE(column->num_vals(), c.values.size()) << c.name;
    // The length of the buffer decides how many positions get_range reads, so it is sized
    // beforehand.
    std::vector<uint64_t> read(c.values.size());
    column->get_range(0, read);
    EXPECT_EQ(read, c.values) << c.name;
    EXPECT_EQ(column->min_value(), stats_of(c.values).min_value) << c.name;
    EXPECT_EQ(column->max_value(), stats_of(c.values).max_value) << c.name;
  }
}

// Stores each record as one line of level, target and message. The vector is borrowed and must
// outlive the logger.
class CollectingLogger final : public quelto::log::Logger {
 public:
  explicit CollectingLogger(std::vector<std::string>* lines) : lines_(lines) {}
  bool enabled(quelto::log::Level, std::string_view) const override { return true; }
  void log(const quelto::log::Record& r) override {
    lines_->push_back(std::string(quelto::log::level_name(r.level)) + " " + std::string(r.target) + " " +
                      std::string(r.message));
  }
  void flush() override {}

 private:
  std::vector<std::string>* lines_;
};

TEST(FastFieldSerializerTest, ChoiceIsLogged) {
  std::vector<std::string> lines;
  // The logger is global, so one left by another test is cleared before this one is installed.
  quelto::log::reset_for_tests();
  ASSERT_TRUE(quelto::log::set_logger(std::make_unique<CollectingLogger>(&lines)));
  quelto::log::set_max_level(quelto::log::LevelFilter::Debug);
  const std::vector<uint64_t> line = {0, 500'000, 1'000'000};
  (void)choose_fast_field_codec(Field(3), stats_of(line), VecColumn(line));
  // The installed logger points at the local `lines`, so it is reset before that vector goes out
  // of scope.
  quelto::log::reset_for_tests();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DEBUG korvane::fastfield::serializer choosing fast field codec LinearInterpol for field_id Field(3)"}));
}

TEST(FastFieldSerializerTest, EmptyColumnIsBitpacked) {
  const std::vector<uint64_t> none;
  // There is no minimum or maximum to take, so zeros stand in; the span is then 0 and needs no
  // bits.
  EXPECT_EQ(choose_fast_field_codec(Field(0), ColumnStats{0, 0, 0}, VecColumn(none)), FastFieldCodecId::Bitpacked);
}

TEST(CodecColumnReaderTest, DamagedSlotsAreDataCorruption) {
  // The byte after the id packs the distances from the minimum, 0, 2 and 1, lowest bits first: 0 +
  // (2 << 2) + (1 << 4) = 0x18. Seven zero bytes close the stream, and the loop appends minimum
  // and span in little-endian order, 25 bytes in total.
  std::vector<uint8_t> bitpacked = {1, 0x18, 0, 0, 0, 0, 0, 0, 0};  // 5, 7, 6 at width 2, min 5, span 2
  for (uint64_t n : {uint64_t{5}, uint64_t{2}}) {
    for (int i = 0; i < 8; ++i) bitpacked.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  // The intact slot has to open first, so that each refusal below is due to the one change made to
  // it.
  ASSERT_TRUE(CodecColumnReader::open(FileSlice::from_vec(bitpacked)).has_value());
  std::vector<uint8_t> unknown = bitpacked;
  unknown[0] = 9;
  std::vector<uint8_t> zero_id = bitpacked;
  zero_id[0] = 0;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // Cut to 12 bytes, 11 remain after the id, fewer than the 16-byte bitpacked footer. Under id 2
  // the 24 remaining bytes fall short of the 56-byte linear footer.
  const std::vector<Case> cases = {
      {"empty slot", {}, "empty fast field column"},
      {"unknown id", unknown, "unknown fastfield id 9. Data corrupted or using old korvane version."},
      {"id 0", zero_id, "unknown fastfield id 0."},
      {"bitpacked cut", std::vector<uint8_t>(bitpacked.begin(), bitpacked.begin() + 12), "shorter than"},
      {"linear id on bitpacked data", [&] { auto b = bitpacked; b[0] = 2; return b; }(), "shorter than"},
  };
  for (const Case& c : cases) {
    const auto column = CodecColumnReader::open(FileSlice::from_vec(c.bytes));
    ASSERT_FALSE(column.has_value()) << c.name;
    EXPECT_EQ(column.error().kind(), ErrorKind::DataCorruption) << c.name;
    EXPECT_NE(column.error().display().find(c.text), std::string::npos) << column.error().display();
  }
}

}  // namespace
}  // namespace korvane
