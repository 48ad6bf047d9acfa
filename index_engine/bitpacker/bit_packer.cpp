/*
 * Gathers values in one 64-bit pending word and passes each word on as 8 little-endian bytes once
 * it is full. The Writer and vector forms both go through `push`, so they share the pending state
 * and lay out the same bytes. A flush rounds the partial word up to whole bytes and empties it.
 */
#include "index_engine/bitpacker/bit_packer.h"

#include <array>
#include <cstddef>

#include "index_engine/common/little_endian.h"

namespace korvane {
namespace {

std::array<uint8_t, 8> le_bytes(uint64_t word) {
  std::array<uint8_t, 8> bytes{};
  store_u64_le(word, bytes.data());
  return bytes;
}

}  // namespace

// On entry fewer than 64 bits are pending. With 60 pending and width 10, the low 4 bits complete
// the word and `value >> 4` leaves 6 pending.
bool BitPacker::push(uint64_t value, uint8_t num_bits, uint64_t& full_word) {
  pending_word_ |= value << pending_bits_;
  const uint64_t end = pending_bits_ + num_bits;
  if (end > 64) {
    full_word = pending_word_;
    pending_word_ = value >> (64 - pending_bits_);
    pending_bits_ = end - 64;
    return true;
  }
  // An exact fill stays apart from the spill above: at width 64 with nothing pending, that shift
  // would be by 64, which is undefined.
  if (end == 64) {
    full_word = pending_word_;
    pending_word_ = 0;
    pending_bits_ = 0;
    return true;
  }
  pending_bits_ = end;
  return false;
}

IoResult<void> BitPacker::write(uint64_t value, uint8_t num_bits, Writer& writer) {
  uint64_t full_word = 0;
  if (!push(value, num_bits, full_word)) return {};
  const auto bytes = le_bytes(full_word);
  return writer.write_all(bytes);
}

IoResult<void> BitPacker::flush(Writer& writer) {
  if (pending_bits_ == 0) return {};
  const auto bytes = le_bytes(pending_word_);
  // Taken before the reset, since `pending_bytes` reads `pending_bits_`; 13 pending bits give 2
  // bytes.
  const size_t len = pending_bytes();
  pending_word_ = 0;
  pending_bits_ = 0;
  return writer.write_all(std::span<const uint8_t>(bytes.data(), len));
}

IoResult<void> BitPacker::close(Writer& writer) {
  if (auto flushed = flush(writer); !flushed) return flushed;
  static constexpr std::array<uint8_t, 7> kZeros{};
  return writer.write_all(kZeros);
}

void BitPacker::write(uint64_t value, uint8_t num_bits, std::vector<uint8_t>& out) {
  uint64_t full_word = 0;
  if (push(value, num_bits, full_word)) {
    const auto bytes = le_bytes(full_word);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
}

void BitPacker::flush(std::vector<uint8_t>& out) {
  if (pending_bits_ == 0) return;
  const auto bytes = le_bytes(pending_word_);
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pending_bytes()));
  pending_word_ = 0;
  pending_bits_ = 0;
}

void BitPacker::close(std::vector<uint8_t>& out) {
  flush(out);
  out.insert(out.end(), 7, 0);
}

}  // namespace korvane
