// Fixed-width little-endian numbers at a byte address: the one place where
// the engine's files turn bytes into numbers and numbers into bytes. Whole
// words move with one unaligned memory copy (byte-swapped on a big-endian
// host); the caller guarantees that the bytes are there. Bounds-checked
// reading from stored data is in vint.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane {

namespace detail {
template <class T>
T to_little_endian(T value) {
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(value);
  return value;
}
}  // namespace detail

inline uint32_t load_u32_le(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return detail::to_little_endian(value);
}

inline uint64_t load_u64_le(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return detail::to_little_endian(value);
}

inline void store_u32_le(uint32_t value, uint8_t* out) {
  value = detail::to_little_endian(value);
  std::memcpy(out, &value, sizeof value);
}

inline void store_u64_le(uint64_t value, uint8_t* out) {
  value = detail::to_little_endian(value);
  std::memcpy(out, &value, sizeof value);
}

// The number held in the `size` bytes (0 to 8) at `bytes`; only those bytes
// are read.
inline uint64_t load_uint_le(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

// The `size` low bytes (0 to 8) of `value` at `out`.
inline void store_uint_le(uint64_t value, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace korvane
