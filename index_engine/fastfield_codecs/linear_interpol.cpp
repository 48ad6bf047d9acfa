/*
 * Packs a column as deviations from one line and computes the values back. Writing takes two
 * passes: the first measures how far values fall below and above the line, which fixes the offset
 * and the width, and the second packs; the footer can only follow the closed stream. The reader
 * starts from the footer at the end, derives width and slope again with the same helpers, and adds
 * line and deviation on each `get`. A change to `Line::at` must be matched in `get`, or stored
 * columns decode to other values.
 */
#include "index_engine/fastfield_codecs/linear_interpol.h"

#include <algorithm>
#include <string>
#include <vector>

#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/fastfield_codecs/codec_math.h"

namespace korvane {
namespace {

constexpr size_t kFooterLen = 56;

// The line through the first and the last value; negative steps count as 0,
// so a falling column gets a flat line.
struct Line {
  uint64_t first_value;
  float slope;
  // Single precision rounds large positions, so the line can miss even the last value it was drawn
  // through; the deviations absorb the difference.
  uint64_t at(uint64_t position) const { return first_value + sat_u64(position_to_f32(position) * slope); }
};

}  // namespace

IoResult<void> LinearInterpol::serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values) {
  check(stats.min_value <= stats.max_value, "assertion failed: stats.min_value <= stats.max_value");
  check(stats.value_count >= 1, "assertion failed: stats.value_count >= 1");
  const uint64_t count = stats.value_count;
  const uint64_t first_value = values.value_at(0);
  const uint64_t last_value = values.value_at(count - 1);
  const Line line{first_value, get_slope(first_value, last_value, count)};

  uint64_t offset = 0;
  uint64_t above = 0;
  uint64_t position = 0;
  (void)values.for_each(count, [&](uint64_t value) -> IoResult<void> {
    const uint64_t expected = line.at(position++);
    if (value < expected) {
      offset = std::max(offset, expected - value);
    } else {
      above = std::max(above, value - expected);
    }
    return {};
  });
  // If the line gives 10, 13, 16, 19 for the values 10, 12, 19, 19, then offset is 1, above is 3
  // and the span is 4. The stored deviations are 1, 0, 4, 1 at 3 bits each.
  const uint64_t deviation_span = offset + above;
  const uint8_t num_bits = bits_needed(deviation_span);

  BitPacker packer;
  position = 0;
  auto packed = values.for_each(count, [&](uint64_t value) -> IoResult<void> {
    // The sum may wrap past 2^64, but the subtraction wraps it back, so adding before subtracting
    // loses nothing.
    const uint64_t deviation = value + offset - line.at(position++);
    if (auto fits = check_deviation_fits(deviation, num_bits); !fits) return fits;
    return packer.write(deviation, num_bits, writer);
  });
  if (!packed) return packed;
  if (auto closed = packer.close(writer); !closed) return closed;

  std::vector<uint8_t> footer;
  // The order must match the structured binding in `open`. The span is stored instead of the
  // width, which the reader derives from it.
  for (uint64_t field : {deviation_span, offset, first_value, last_value, count, stats.min_value, stats.max_value}) {
    write_u64_le(field, footer);
  }
  return writer.write_all(footer);
}

float LinearInterpolCodec::estimate(const ColumnValues& values, const ColumnStats& stats) {
  check(stats.value_count >= 1, "assertion failed: stats.value_count >= 1");
  const uint64_t count = stats.value_count;
  const uint64_t first_value = values.value_at(0);
  const Line line{first_value, get_slope(first_value, values.value_at(count - 1), count)};
  const uint64_t num_bits = estimated_width(values, count, [&](uint64_t p) { return line.at(p); });
  return position_to_f32(count * num_bits + 56) / position_to_f32(count * 64);
}

Result<LinearInterpolReader> LinearInterpolReader::open(OwnedBytes bytes) {
  const size_t len = bytes.len();
  if (len < kFooterLen) {
    return std::unexpected(DataCorruption::comment_only("linear interpolation column of " + std::to_string(len) +
                                                        " bytes is shorter than its 56-byte footer"));
  }
  ByteCursor footer = bytes.as_slice().subspan(len - kFooterLen);
  uint64_t fields[7];
  // The length check above guarantees the 56 bytes that these seven reads take, so no read can
  // come up short.
  for (uint64_t& field : fields) field = *read_u64_le(footer);
  const auto [deviation_span, offset, first_value, last_value, count, min_value, max_value] = fields;

  const size_t stream_len = len - kFooterLen;
  const uint8_t num_bits = bits_needed(deviation_span);
  if (closed_stream_capacity(stream_len, num_bits) < count) {
    return std::unexpected(DataCorruption::comment_only("linear interpolation column too short for its " +
                                                        std::to_string(count) + " values"));
  }
  LinearInterpolReader reader;
  reader.packed_ = BitPackReader(bytes.slice(0, stream_len), num_bits);
  reader.num_vals_ = count;
  reader.offset_ = offset;
  reader.first_value_ = first_value;
  reader.min_value_ = min_value;
  reader.max_value_ = max_value;
  reader.slope_ = get_slope(first_value, last_value, count);
  return reader;
}

uint64_t LinearInterpolReader::get(uint64_t position) const {
  // Undoes the packing: a first value of 10, a stored 0, a line step of 3 and an offset of 1 give
  // 12. Unsigned wrap in between cancels out.
  return first_value_ + packed_.get(position) + sat_u64(position_to_f32(position) * slope_) - offset_;
}

}  // namespace korvane
