// Portable block kernels: each lane is packed and unpacked through a 64-bit
// accumulator, one value at a time. The width is a run-time number here; the
// per-width table entries only forward to the shared loops.
#include <cstring>
#include <utility>

#include "index_engine/bitpacker/block_kernels.h"
#include "index_engine/common/little_endian.h"

namespace korvane {
namespace {

constexpr int kLanes = 4;
constexpr int kValuesPerLane = 32;

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t width_mask(int width) { return width == 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1; }

// Words of the four lanes are interleaved: word 2 of lane 3 lies at byte 16 · 2 + 4 · 3 = 44.
uint32_t load_word(const uint8_t* in, int word, int lane) {
  return load_u32_le(in + 16 * word + 4 * lane);
}

void store_word(uint8_t* out, int word, int lane, uint32_t value) {
  store_u32_le(value, out + 16 * word + 4 * lane);
}

// Each round starts with `filled` below 32, so adding up to 32 bits never overflows the
// accumulator. A lane's 32 values make exactly `width` words, so nothing is left over when its
// loop ends. At width 5, the seventh value brings `filled` to 35: one word goes out and 3 bits
// stay.
void pack_generic(const uint32_t* in, int width, uint8_t* out) {
  if (width == 0) return;
  const uint32_t mask = width_mask(width);
  for (int lane = 0; lane < kLanes; ++lane) {
    uint64_t acc = 0;
    int filled = 0;
    int word = 0;
    for (int k = 0; k < kValuesPerLane; ++k) {
      // Without the mask, bits above the width would be ORed into the values that follow in the
      // lane.
      acc |= uint64_t{in[kLanes * k + lane] & mask} << filled;
      filled += width;
      if (filled >= 32) {
        store_word(out, word++, lane, static_cast<uint32_t>(acc));
        acc >>= 32;
        filled -= 32;
      }
    }
  }
}

void unpack_generic(const uint8_t* in, int width, uint32_t* out) {
  // The zeros must be written even though no input is read: `unpack_sorted` sums whatever `out`
  // holds.
  if (width == 0) {
    std::memset(out, 0, 128 * sizeof(uint32_t));
    return;
  }
  const uint32_t mask = width_mask(width);
  for (int lane = 0; lane < kLanes; ++lane) {
    uint64_t acc = 0;
    int available = 0;
    int word = 0;
    for (int k = 0; k < kValuesPerLane; ++k) {
      // A word is loaded only when the bits at hand cannot supply the next value, so the last load
      // is word `width - 1` and nothing past the packed block is read.
      if (available < width) {
        acc |= uint64_t{load_word(in, word++, lane)} << available;
        available += 32;
      }
      out[kLanes * k + lane] = static_cast<uint32_t>(acc) & mask;
      acc >>= width;
      available -= width;
    }
  }
}

uint32_t or_all(const uint32_t* in) {
  uint32_t acc = 0;
  for (int i = 0; i < 128; ++i) acc |= in[i];
  return acc;
}

uint32_t or_deltas(uint32_t initial, const uint32_t* in) {
  uint32_t acc = 0;
  uint32_t previous = initial;
  for (int i = 0; i < 128; ++i) {
    acc |= in[i] - previous;
    previous = in[i];
  }
  return acc;
}

// The width becomes a template argument so that each one has its own function address with the
// signature the table expects.
template <int B>
void pack(const uint32_t* in, uint8_t* out) {
  pack_generic(in, B, out);
}

template <int B>
void unpack(const uint8_t* in, uint32_t* out) {
  unpack_generic(in, B, out);
}

template <int B>
void pack_sorted(uint32_t initial, const uint32_t* in, uint8_t* out) {
  uint32_t deltas[128];
  uint32_t previous = initial;
  for (int i = 0; i < 128; ++i) {
    deltas[i] = in[i] - previous;
    previous = in[i];
  }
  pack_generic(deltas, B, out);
}

template <int B>
void unpack_sorted(uint32_t initial, const uint8_t* in, uint32_t* out) {
  // `out` holds the differences first and is then summed in place. From initial 10, differences 2,
  // 0, 3 become 12, 12, 15.
  unpack_generic(in, B, out);
  uint32_t running = initial;
  for (int i = 0; i < 128; ++i) {
    running += out[i];
    out[i] = running;
  }
}

// The sequence must run from 0 upward without gaps, because callers use the width itself as the
// index into each array.
template <int... B>
BlockKernels make_kernels(std::integer_sequence<int, B...>) {
  return BlockKernels{"scalar", &or_all, &or_deltas, {&pack<B>...}, {&unpack<B>...}, {&pack_sorted<B>...},
                      {&unpack_sorted<B>...}};
}

}  // namespace

const BlockKernels& scalar_block_kernels() {
  static const BlockKernels kernels = make_kernels(std::make_integer_sequence<int, 33>{});
  return kernels;
}

}  // namespace korvane
