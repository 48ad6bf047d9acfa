// The vocabulary shared by the transducer's writer and reader: addresses,
// the layout constants of the transducer bytes, packed integers and the 63
// common input bytes that fold into a node's state byte.
//
// Transducer bytes: version (u64), type (u64), the nodes (children before
// parents, the root last), the number of keys (u64) and the root address
// (u64), all little-endian. A node's address is the offset of its state
// byte, its highest byte.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace korvane::fst {

// Offset of a node's state byte from the first byte of the transducer.
using CompiledAddr = uint64_t;

// The final node without transitions and with final output 0; never written.
inline constexpr CompiledAddr kEmptyAddress = 0;
// No address known yet. Written nodes start at offset 16, so neither reserved
// value collides with one.
inline constexpr CompiledAddr kNoneAddress = 1;

inline constexpr uint64_t kVersion = 2;
inline constexpr uint64_t kHeaderSize = 16;
inline constexpr uint64_t kFooterSize = 16;

// Nodes with more transitions carry a 256-byte index from input to
// transition number (from version 2 on).
inline constexpr uint32_t kIndexThreshold = 32;
inline constexpr uint8_t kNoTransitionInIndex = 255;

// Bytes needed to pack `v`: 1 to 8 (1 for 0).
constexpr uint8_t pack_size(uint64_t v) {
  if (v == 0) return 1;
  return static_cast<uint8_t>((64 - std::countl_zero(v) + 7) / 8);
}

// Code k (1 to 63) stands for the k-th byte of this text.
inline constexpr char kCommonInputs[] = "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";
static_assert(sizeof kCommonInputs - 1 == 63);

namespace detail {
constexpr std::array<uint8_t, 256> make_common_codes() {
  std::array<uint8_t, 256> codes{};
  for (uint8_t k = 0; k < 63; ++k) codes[static_cast<uint8_t>(kCommonInputs[k])] = k + 1;
  return codes;
}
inline constexpr std::array<uint8_t, 256> kCommonCodes = make_common_codes();
}  // namespace detail

// The code of `input`, or 0 when it is stored explicitly.
constexpr uint8_t common_code(uint8_t input) { return detail::kCommonCodes[input]; }
// The byte of code 1 to 63.
constexpr uint8_t common_input(uint8_t code) { return static_cast<uint8_t>(kCommonInputs[code - 1]); }

// State bytes: the two high bits tell the form.
inline constexpr uint8_t kStateOneTransNext = 0b1100'0000;
inline constexpr uint8_t kStateOneTrans = 0b1000'0000;
inline constexpr uint8_t kStateFinalBit = 0b0100'0000;
inline constexpr uint8_t kStateLowBits = 0b0011'1111;

}  // namespace korvane::fst
