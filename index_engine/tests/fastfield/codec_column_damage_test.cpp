#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "index_engine/fastfield/codec_column_reader.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// The slot bytes (id byte and codec data) of a column written with `codec`.
std::vector<uint8_t> column_slot(FastFieldCodecId codec, const std::vector<uint64_t>& values) {
  auto log = std::make_shared<testing::WriterLog>();
  testing::MemoryWriter writer(log);
  const auto [min, max] = std::minmax_element(values.begin(), values.end());
  const ColumnStats stats{*min, *max, values.size()};
  const VecColumn column(values);
  log->bytes.push_back(static_cast<uint8_t>(codec));
  IoResult<void> written;
  switch (codec) {
    case FastFieldCodecId::Bitpacked: written = Bitpacked::serialize(writer, stats, column); break;
    case FastFieldCodecId::LinearInterpol: written = LinearInterpol::serialize(writer, stats, column); break;
    case FastFieldCodecId::MultiLinearInterpol: written = MultiLinearInterpol::serialize(writer, stats, column); break;
  }
  EXPECT_TRUE(written.has_value());
  return log->bytes;
}

// Damaged columns either fail to open with an error, or open and read every
// position they report without leaving their bytes (the sanitizers watch the
// reads). The first 300 positions and the last reported one are read.
TEST(CodecColumnDamageTest, DamagedColumnsOpenOrFailButNeverReadOutside) {
  std::mt19937_64 rng(2024);
  std::vector<uint64_t> rising;
  for (uint64_t i = 0; i < 700; ++i) rising.push_back(10'000 + 17 * i + rng() % 5);
  const std::vector<std::vector<uint8_t>> good = {
      column_slot(FastFieldCodecId::Bitpacked, {5, 7, 6, 1000, 3}),
      column_slot(FastFieldCodecId::Bitpacked, std::vector<uint64_t>(40, 9)),
      column_slot(FastFieldCodecId::LinearInterpol, rising),
      column_slot(FastFieldCodecId::LinearInterpol, {10, 21, 29, 40}),
      column_slot(FastFieldCodecId::MultiLinearInterpol, rising),
  };
  int opened = 0;
  int refused = 0;
  for (int round = 0; round < 6000; ++round) {
    std::vector<uint8_t> bytes = good[static_cast<size_t>(round) % good.size()];
    switch (rng() % 4) {
      case 0: bytes.resize(rng() % bytes.size()); break;  // cut short
      case 1: bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng()); break;
      case 2:
        for (int k = 0; k < 3; ++k) bytes[bytes.size() - 1 - rng() % std::min<size_t>(bytes.size(), 64)] ^= 1 << (rng() % 8);
        break;
      default: bytes.erase(bytes.begin() + 1 + static_cast<std::ptrdiff_t>(rng() % (bytes.size() - 1))); break;
    }
    const auto column = CodecColumnReader::open(FileSlice::from_vec(bytes));
    if (!column) {
      ++refused;
      EXPECT_TRUE(column.error().kind() == ErrorKind::DataCorruption || column.error().kind() == ErrorKind::IoError)
          << column.error().display();
      continue;
    }
    ++opened;
    const uint64_t count = column->num_vals();
    uint64_t checksum = 0;
    for (uint64_t p = 0; p < std::min<uint64_t>(count, 300); ++p) checksum += column->get_val(p);
    if (count > 0) checksum += column->get_val(count - 1);
    (void)checksum;
  }
  // Both outcomes occur: the damage is neither always caught nor never.
  EXPECT_GT(opened, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace korvane
