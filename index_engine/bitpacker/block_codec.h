// The 128-integer block codec that postings and positions are packed with.
//
// A block is exactly 128 u32 values packed at one bit width b (0 to 32) into
// 16 × b bytes. Value i belongs to lane i mod 4 as that lane's value
// k = i div 4; each lane is a bit stream where value k takes bits k·b to
// k·b + b − 1, least significant bit first, cut into b 32-bit words. The block
// is word 0 of lanes 0, 1, 2, 3, then word 1 of the four lanes, and so on,
// each word little-endian. Sorted packing stores the differences
// x[i] − x[i−1] (modulo 2^32) with x[−1] a given initial value, and unpacks
// them as running sums.
//
// Several implementations exist (portable scalar code, SSE2); `best()` picks
// the fastest the processor runs, once. All of them produce identical bytes
// and values, so data written by one is read by any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr size_t kBlockLen = 128;

using BlockValues = std::span<const uint32_t, kBlockLen>;
using BlockOutput = std::span<uint32_t, kBlockLen>;

// Bytes of one block packed at `num_bits`.
constexpr size_t packed_block_len(uint8_t num_bits) { return 16 * size_t{num_bits}; }

// The number of significant bits of `value` (0 for 0).
constexpr uint8_t bit_width_u32(uint32_t value) {
  return value == 0 ? 0 : static_cast<uint8_t>(32 - __builtin_clz(value));
}

// The kernels of one implementation; see block_codec.cpp for the tables.
struct BlockKernels;

class BlockCodec {
 public:
  // The fastest implementation this processor runs (chosen on first use).
  static const BlockCodec& best();
  // The portable implementation, available everywhere.
  static const BlockCodec& scalar();
  // Every implementation this processor runs, scalar first.
  static const std::vector<const BlockCodec*>& available();

  std::string_view name() const;

  // Bit width of the OR of all values.
  uint8_t num_bits(BlockValues values) const;
  // Bit width of the OR of the differences from `initial` on.
  uint8_t num_bits_sorted(uint32_t initial, BlockValues values) const;

  // Pack into the first 16 × num_bits bytes of `out` and return that count.
  // Bits of a value above `num_bits` are dropped. `out` must be long enough
  // and `num_bits` at most 32 (broken callers stop the process).
  size_t compress(BlockValues values, uint8_t num_bits, std::span<uint8_t> out) const;
  size_t compress_sorted(uint32_t initial, BlockValues values, uint8_t num_bits, std::span<uint8_t> out) const;

  // Unpack 128 values from the first 16 × num_bits bytes of `in` and return
  // that count. Readers of stored blocks check that their data holds the
  // block before calling: a short `in` stops the process.
  size_t decompress(std::span<const uint8_t> in, uint8_t num_bits, BlockOutput out) const;
  size_t decompress_sorted(uint32_t initial, std::span<const uint8_t> in, uint8_t num_bits, BlockOutput out) const;

  explicit BlockCodec(const BlockKernels& kernels) : kernels_(&kernels) {}

 private:
  const BlockKernels* kernels_;
};

}  // namespace korvane
