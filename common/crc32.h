// CRC-32 (IEEE 802.3, the zlib polynomial), one-shot or incremental.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quelto::common {

uint32_t crc32(std::span<const uint8_t> bytes);
uint32_t crc32(std::string_view bytes);

// Feed pieces in order; value() is the CRC of everything fed so far.
class Crc32 {
 public:
  void update(std::span<const uint8_t> bytes);
  uint32_t value() const { return crc_; }

 private:
  uint32_t crc_ = 0;
};

}  // namespace quelto::common
