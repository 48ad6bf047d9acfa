/*
 * Computes CRC-32 with zlib; the one-shot functions feed a Crc32 once.
 */
#include "common/crc32.h"

#include <zlib.h>

#include <limits>

namespace quelto::common {

void Crc32::update(std::span<const uint8_t> bytes) {
  // zlib takes at most a uInt per call.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    // The previous result seeds the next call, so where the input is split doesn't change the
    // value.
    crc_ = static_cast<uint32_t>(::crc32(crc_, bytes.data(), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
}

uint32_t crc32(std::span<const uint8_t> bytes) {
  Crc32 c;
  c.update(bytes);
  return c.value();
}

uint32_t crc32(std::string_view bytes) {
  return crc32(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace quelto::common
