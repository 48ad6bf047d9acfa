/*
 * Cuts a column into chunks, gives each its own line, offset and width, and finds values again by
 * chunk. Writing holds the whole column, plans all chunks, then packs them while noting where each
 * begins; those offsets go into the footer, which therefore comes last. Opening runs the other
 * way, from the footer length in the last four bytes to the footer and its records, and checks
 * each record before keeping a reader for it. Writer, estimate and `get` share `line_at`, so the
 * predicted value is the same when a deviation is taken and when it is undone.
 */
#include "index_engine/fastfield_codecs/multi_linear_interpol.h"

#include <algorithm>
#include <bit>
#include <string>

#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/common/byte_counting_writer.h"
#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/fastfield_codecs/codec_math.h"

namespace korvane {
namespace {

constexpr size_t kChunkRecordLen = 29;
constexpr size_t kFooterHeadLen = 24;

// A chunk's line: start_value plus the signed step at t positions into it.
uint64_t line_at(uint64_t start_value, float slope, uint64_t t) {
  // The step is converted as a signed number so that a negative slope lowers the line instead of
  // being clamped to a flat one.
  return add_signed(start_value, sat_i64(position_to_f32(t) * slope));
}

struct ChunkRecord {
  uint64_t data_start_offset = 0;
  uint64_t start_value = 0;
  uint64_t offset = 0;
  float slope = 0.0f;
  uint8_t num_bits = 0;
};

// The line and width of the chunk of `values` from `start` to `end`.
ChunkRecord plan_chunk(const std::vector<uint64_t>& values, uint64_t start, uint64_t end) {
  const bool last = end == values.size();
  ChunkRecord chunk;
  chunk.start_value = values[start];
  // A chunk with a successor aims its line at the successor's first value. The last chunk has
  // none, and `values[end]` would be out of bounds, so it uses its own last value. With 1000
  // values, chunk 0 uses values 0 and 512, chunk 1 values 512 and 999.
  const uint64_t end_value = last ? values.back() : values[end];
  chunk.slope = get_slope(chunk.start_value, end_value, end - start);
  uint64_t above = 0;
  for (uint64_t p = start; p < end; ++p) {
    const uint64_t expected = line_at(chunk.start_value, chunk.slope, p - start);
    if (values[p] < expected) {
      chunk.offset = std::max(chunk.offset, expected - values[p]);
    } else {
      above = std::max(above, values[p] - expected);
    }
  }
  // Adding the offset moves the lowest deviation to 0 and the highest to `above + offset`: an
  // offset of 3 with 4 above gives 0 to 7, which takes 3 bits.
  chunk.num_bits = bits_needed(above + chunk.offset);
  return chunk;
}

// The field order and sizes are those that `open` and `read_chunk_record` expect; each record
// takes 8 + 8 + 8 + 4 + 1 = 29 bytes, and `kChunkRecordLen` must follow any change.
void write_footer(const ColumnStats& stats, const std::vector<ChunkRecord>& chunks, std::vector<uint8_t>& out) {
  write_u64_le(stats.value_count, out);
  write_u64_le(stats.min_value, out);
  write_u64_le(stats.max_value, out);
  write_vint_u64(chunks.size(), out);
  for (const ChunkRecord& chunk : chunks) {
    write_u64_le(chunk.data_start_offset, out);
    write_u64_le(chunk.start_value, out);
    write_u64_le(chunk.offset, out);
    write_f32_le(chunk.slope, out);
    write_u8(chunk.num_bits, out);
  }
}

IoResult<ChunkRecord> read_chunk_record(ByteCursor& cursor) {
  // One check covers all five reads below, which is why their results are used untested. A short
  // record also empties the cursor.
  if (cursor.size() < kChunkRecordLen) {
    cursor = {};
    return std::unexpected(unexpected_eof());
  }
  ChunkRecord chunk;
  chunk.data_start_offset = *read_u64_le(cursor);
  chunk.start_value = *read_u64_le(cursor);
  chunk.offset = *read_u64_le(cursor);
  chunk.slope = *read_f32_le(cursor);
  chunk.num_bits = *read_u8(cursor);
  return chunk;
}

EngineError corrupt(const std::string& what) {
  return DataCorruption::comment_only("multi-linear interpolation column: " + what);
}

}  // namespace

IoResult<void> MultiLinearInterpol::serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values) {
  check(stats.min_value <= stats.max_value, "assertion failed: stats.min_value <= stats.max_value");
  check(stats.value_count >= 1, "assertion failed: stats.value_count >= 1");
  std::vector<uint64_t> all;
  all.reserve(stats.value_count);
  (void)values.for_each(stats.value_count, [&](uint64_t v) -> IoResult<void> {
    all.push_back(v);
    return {};
  });

  std::vector<ChunkRecord> chunks;
  for (uint64_t start = 0; start < all.size(); start += kInterpolationChunkLen) {
    chunks.push_back(plan_chunk(all, start, std::min<uint64_t>(start + kInterpolationChunkLen, all.size())));
  }

  // Counting begins with the codec data, so the recorded offsets leave out the id byte, just as
  // the bytes given to `open` do.
  ByteCountingWriter counted = ByteCountingWriter::borrowing(writer);
  BitPacker packer;
  for (size_t k = 0; k < chunks.size(); ++k) {
    ChunkRecord& chunk = chunks[k];
    // Must be read before the chunk's first write. The flush after the previous chunk has put out
    // its last partial byte, so a byte offset is enough to locate this one.
    chunk.data_start_offset = counted.written_bytes();
    const uint64_t start = k * kInterpolationChunkLen;
    const uint64_t end = std::min<uint64_t>(start + kInterpolationChunkLen, all.size());
    for (uint64_t p = start; p < end; ++p) {
      // Wrap in the addition is cancelled by the subtraction; the width was planned from this same
      // line and offset.
      const uint64_t deviation = all[p] + chunk.offset - line_at(chunk.start_value, chunk.slope, p - start);
      if (auto fits = check_deviation_fits(deviation, chunk.num_bits); !fits) return fits;
      if (auto written = packer.write(deviation, chunk.num_bits, counted); !written) return written;
    }
    if (auto flushed = packer.flush(counted); !flushed) return flushed;
  }
  if (auto closed = packer.close(counted); !closed) return closed;

  std::vector<uint8_t> footer;
  write_footer(stats, chunks, footer);
  // The size is taken before the four bytes are appended, so the stored length leaves them out and
  // `open` adds 4 for them.
  write_u32_le(static_cast<uint32_t>(footer.size()), footer);
  return counted.write_all(footer);
}

float MultiLinearInterpolCodec::estimate(const ColumnValues& values, const ColumnStats& stats) {
  check(stats.value_count >= 1, "assertion failed: stats.value_count >= 1");
  const uint64_t count = stats.value_count;
  // Only the first chunk is looked at, and its width is applied to the whole column, so a change
  // of slope further on does not affect the estimate. A shorter column is sampled up to its own
  // end.
  const uint64_t sampled = std::min(count, kInterpolationChunkLen);
  const uint64_t first = values.value_at(0);
  const float slope = get_slope(first, values.value_at(sampled - 1), sampled);
  const uint64_t num_bits =
      estimated_width(values, sampled, [&](uint64_t p) { return line_at(first, slope, p); });
  return position_to_f32(count * num_bits + kChunkRecordLen * (count / kInterpolationChunkLen)) /
         position_to_f32(count * 64);
}

Result<MultiLinearInterpolReader> MultiLinearInterpolReader::open(OwnedBytes bytes) {
  const size_t len = bytes.len();
  if (len < 4) return std::unexpected(corrupt("shorter than its footer length"));
  const uint64_t footer_len = load_u32_le(bytes.data() + len - 4);
  // `footer_len` is held in 64 bits, so adding 4 to a stored 32-bit length cannot overflow.
  if (footer_len + 4 > len) return std::unexpected(corrupt("footer length beyond the column"));
  ByteCursor footer = bytes.as_slice().subspan(len - 4 - footer_len);
  if (footer.size() < kFooterHeadLen) return std::unexpected(unexpected_eof());

  MultiLinearInterpolReader reader;
  reader.value_count_ = *read_u64_le(footer);
  reader.min_value_ = *read_u64_le(footer);
  reader.max_value_ = *read_u64_le(footer);
  auto num_chunks = read_vint_u64(footer);
  if (!num_chunks) return std::unexpected(num_chunks.error());
  // Rounds up without adding to the count, which could overflow: 1000 values need 1 + 1 = 2
  // chunks, 1024 need exactly 2.
  const uint64_t needed_chunks = reader.value_count_ / kInterpolationChunkLen +
                                 (reader.value_count_ % kInterpolationChunkLen != 0 ? 1 : 0);
  if (*num_chunks < needed_chunks) return std::unexpected(corrupt("fewer chunks than its values need"));

  for (uint64_t k = 0; k < *num_chunks; ++k) {
    auto record = read_chunk_record(footer);
    if (!record) return std::unexpected(record.error());
    if (record->data_start_offset > len) return std::unexpected(corrupt("chunk data beyond the column"));
    // Widths 0 to 56 and 64 are accepted; 57 to 63 are refused along with everything above 64.
    if (record->num_bits > 64 || (record->num_bits > 56 && record->num_bits < 64)) {
      return std::unexpected(corrupt("impossible chunk width " + std::to_string(record->num_bits)));
    }
    // A record stores no end for its chunk, so the slice runs on to the end of the data.
    BitPackReader packed(bytes.slice(record->data_start_offset, len), record->num_bits);
    const uint64_t chunk_start = k * kInterpolationChunkLen;
    // Testing the start first keeps the subtraction from wrapping for surplus chunks, which are
    // accepted and hold no values. For 1000 values the chunks hold 512 and 488, and a third would
    // hold 0.
    const uint64_t chunk_values =
        chunk_start >= reader.value_count_ ? 0 : std::min(kInterpolationChunkLen, reader.value_count_ - chunk_start);
    if (packed.readable_values() < chunk_values) return std::unexpected(corrupt("chunk data cut short"));
    reader.chunks_.push_back(Chunk{record->start_value, record->offset, record->slope, std::move(packed)});
  }
  return reader;
}

uint64_t MultiLinearInterpolReader::get(uint64_t position) const {
  // The shift divides by 512 and must change together with `kInterpolationChunkLen`. Position 1000
  // falls in chunk 1 at t = 488.
  const uint64_t k = position >> 9;
  check(k < chunks_.size(), "assertion failed: chunk index within the chunk list");
  const Chunk& chunk = chunks_[k];
  const uint64_t t = position - kInterpolationChunkLen * k;
  return line_at(chunk.start_value, chunk.slope, t) + chunk.packed.get(t) - chunk.offset;
}

void MultiLinearInterpolReader::get_range(uint64_t first, std::span<uint64_t> out) const {
  // Each `get` looks up its own chunk, so a range may cross chunk borders.
  for (size_t i = 0; i < out.size(); ++i) out[i] = get(first + i);
}

}  // namespace korvane
