#include "index_engine/bitpacker/bit_pack_reader.h"

#include <limits>
#include <utility>

namespace korvane {
namespace {

// Index i is readable when the 8 bytes from byte (i · width) div 8 lie inside
// `len` bytes, that is when i · width ≤ 8 · (len − 8) + 7.
uint64_t count_readable(uint64_t len, uint8_t num_bits) {
  if (num_bits == 0) return std::numeric_limits<uint64_t>::max();
  if (num_bits > 64 || len < 8) return 0;
  // With len − 8 = q · width + r: (8 · (len − 8) + 7) div width = 8q + (8r + 7) div width.
  const uint64_t q = (len - 8) / num_bits;
  const uint64_t r = (len - 8) % num_bits;
  return 8 * q + (8 * r + 7) / num_bits + 1;
}

}  // namespace

BitPackReader::BitPackReader(OwnedBytes bytes, uint8_t num_bits)
    : bytes_(std::move(bytes)),
      num_bits_(num_bits),
      mask_(width_mask(num_bits)),
      readable_values_(count_readable(bytes_.len(), num_bits)) {}

}  // namespace korvane
