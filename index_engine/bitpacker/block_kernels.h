// The function tables behind `BlockCodec`: one table per implementation,
// one packing and one unpacking routine per bit width 0 to 32. Internal to
// the block codec.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

using PackFn = void (*)(const uint32_t* in, uint8_t* out);
using UnpackFn = void (*)(const uint8_t* in, uint32_t* out);
using PackSortedFn = void (*)(uint32_t initial, const uint32_t* in, uint8_t* out);
using UnpackSortedFn = void (*)(uint32_t initial, const uint8_t* in, uint32_t* out);

struct BlockKernels {
  const char* name;
  // OR of the 128 values; OR of their differences from `initial` on.
  uint32_t (*or_all)(const uint32_t* in);
  uint32_t (*or_deltas)(uint32_t initial, const uint32_t* in);
  std::array<PackFn, 33> pack;
  std::array<UnpackFn, 33> unpack;
  std::array<PackSortedFn, 33> pack_sorted;
  std::array<UnpackSortedFn, 33> unpack_sorted;
};

const BlockKernels& scalar_block_kernels();
// Null when this build has no SSE2 kernels (non-x86 targets).
const BlockKernels* sse2_block_kernels();

}  // namespace korvane
