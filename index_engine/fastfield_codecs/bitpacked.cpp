/*
 * Writes a column as a packed stream followed by a 16-byte footer, and opens it again. The writer
 * fixes its minimum and bit width at construction, so the bounds must be known before the first
 * `add`, and `close` must follow the last one to finish the stream and append the footer. The
 * width itself is not stored: `open` derives it from the amplitude with the same `bits_needed`, so
 * both sides have to keep using the same rule.
 */
#include "index_engine/fastfield_codecs/bitpacked.h"

#include <limits>
#include <string>
#include <vector>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/fastfield_codecs/codec_math.h"

namespace korvane {

BitpackedColumnWriter::BitpackedColumnWriter(Writer& writer, uint64_t min_value, uint64_t max_value)
    : writer_(&writer), min_value_(min_value), amplitude_(max_value - min_value), num_bits_(0) {
  check(min_value <= max_value, "assertion failed: min_value <= max_value");
  // The width follows the span, not the size of the values: bounds 1000 and 1007 give amplitude 7
  // and 3 bits per value.
  num_bits_ = bits_needed(amplitude_);
}

IoResult<void> BitpackedColumnWriter::add(uint64_t value) {
  // The value must lie within the constructor's bounds: below the minimum the subtraction wraps,
  // and above the maximum the difference may need more than `num_bits_` bits.
  return packer_.write(value - min_value_, num_bits_, *writer_);
}

IoResult<void> BitpackedColumnWriter::close() {
  if (auto closed = packer_.close(*writer_); !closed) return closed;
  std::vector<uint8_t> footer;
  write_u64_le(min_value_, footer);
  write_u64_le(amplitude_, footer);
  return writer_->write_all(footer);
}

IoResult<void> Bitpacked::serialize(Writer& writer, const ColumnStats& stats, const ColumnValues& values) {
  BitpackedColumnWriter column(writer, stats.min_value, stats.max_value);
  if (auto added = values.for_each(stats.value_count, [&](uint64_t v) { return column.add(v); }); !added) {
    return added;
  }
  return column.close();
}

IoResult<BitpackedColumnWriter> begin_bitpacked_slot(CompositeFileWriter& composite, uint32_t field, uint64_t idx,
                                                     uint64_t min_value, uint64_t max_value) {
  Writer& slot = composite.begin_slot(field, idx);
  const uint8_t id = static_cast<uint8_t>(FastFieldCodecId::Bitpacked);
  // The id byte goes in ahead of the packed data, so it must be written before the column writer
  // is handed out. `Bitpacked::serialize` leaves that byte to its caller.
  if (auto written = slot.write_all(std::span<const uint8_t>(&id, 1)); !written) {
    return std::unexpected(written.error());
  }
  return BitpackedColumnWriter(slot, min_value, max_value);
}

Result<BitpackedReader> BitpackedReader::open(OwnedBytes bytes) {
  const size_t len = bytes.len();
  if (len < 16) {
    return std::unexpected(DataCorruption::comment_only("bitpacked column of " + std::to_string(len) +
                                                        " bytes is shorter than its 16-byte footer"));
  }
  // The footer is found from the end, as nothing at the front tells the stream's length.
  const uint64_t min_value = load_u64_le(bytes.data() + len - 16);
  const uint64_t amplitude = load_u64_le(bytes.data() + len - 8);
  // Compared by subtraction because the sum itself could wrap. With minimum 10, the largest
  // amplitude accepted is 2^64 − 11.
  if (amplitude > std::numeric_limits<uint64_t>::max() - min_value) {
    return std::unexpected(DataCorruption::comment_only("bitpacked column bounds pass 2^64"));
  }
  const size_t stream_len = len - 16;
  if (stream_len < 7) {
    return std::unexpected(DataCorruption::comment_only("bitpacked column stream of " + std::to_string(stream_len) +
                                                        " bytes is shorter than its 7 closing bytes"));
  }
  const uint8_t num_bits = bits_needed(amplitude);
  // The value count is worked out from the length: three 1-bit values fill one byte, and with the
  // 7 closing bytes the 8-byte stream yields a capacity of 8.
  return BitpackedReader(BitPackReader(bytes.slice(0, stream_len), num_bits), min_value, amplitude,
                         closed_stream_capacity(stream_len, num_bits));
}

}  // namespace korvane
