/*
 * Picks a kernel table at run time and guards every call into it. The list of usable codecs is
 * built once, and the static accessors return its first or last entry. Packing and unpacking check
 * the width, then the buffer length that follows from it, and only then call the kernel for that
 * width, which gets bare pointers and no lengths.
 */
#include "index_engine/bitpacker/block_codec.h"

#include "index_engine/bitpacker/block_kernels.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

bool processor_runs_sse2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

// The codecs are function-local statics, so the pointers stay valid after return. Order matters:
// `scalar()` takes the front and `best()` the back, so a faster codec must be appended last.
std::vector<const BlockCodec*> detect_codecs() {
  static const BlockCodec scalar(scalar_block_kernels());
  std::vector<const BlockCodec*> codecs{&scalar};
  if (const BlockKernels* sse2 = sse2_block_kernels(); sse2 != nullptr && processor_runs_sse2()) {
    static const BlockCodec sse2_codec(*sse2);
    codecs.push_back(&sse2_codec);
  }
  return codecs;
}

// Each kernel table has 33 entries, so this must run before `num_bits` is used as an index.
void check_width(uint8_t num_bits) { check(num_bits <= 32, "assertion failed: num_bits <= 32"); }

}  // namespace

const std::vector<const BlockCodec*>& BlockCodec::available() {
  static const std::vector<const BlockCodec*> codecs = detect_codecs();
  return codecs;
}

const BlockCodec& BlockCodec::best() {
  static const BlockCodec& chosen = *available().back();
  return chosen;
}

const BlockCodec& BlockCodec::scalar() { return *available().front(); }

std::string_view BlockCodec::name() const { return kernels_->name; }

// The OR has the same top bit as the largest value, so no maximum is needed: 5 | 8 is 13, and both
// 13 and 8 need 4 bits.
uint8_t BlockCodec::num_bits(BlockValues values) const { return bit_width_u32(kernels_->or_all(values.data())); }

// Differences wrap modulo 2^32, so one descending step costs the full width: 7 followed by 5 gives
// 0xFFFFFFFE, 32 bits.
uint8_t BlockCodec::num_bits_sorted(uint32_t initial, BlockValues values) const {
  return bit_width_u32(kernels_->or_deltas(initial, values.data()));
}

size_t BlockCodec::compress(BlockValues values, uint8_t num_bits, std::span<uint8_t> out) const {
  check_width(num_bits);
  const size_t len = packed_block_len(num_bits);
  check(out.size() >= len, "assertion failed: output holds the packed block");
  kernels_->pack[num_bits](values.data(), out.data());
  return len;
}

size_t BlockCodec::compress_sorted(uint32_t initial, BlockValues values, uint8_t num_bits,
                                   std::span<uint8_t> out) const {
  check_width(num_bits);
  const size_t len = packed_block_len(num_bits);
  check(out.size() >= len, "assertion failed: output holds the packed block");
  kernels_->pack_sorted[num_bits](initial, values.data(), out.data());
  return len;
}

size_t BlockCodec::decompress(std::span<const uint8_t> in, uint8_t num_bits, BlockOutput out) const {
  check_width(num_bits);
  const size_t len = packed_block_len(num_bits);
  check(in.size() >= len, "assertion failed: input holds the packed block");
  kernels_->unpack[num_bits](in.data(), out.data());
  return len;
}

// `initial` must be the value given to `compress_sorted`; it is not stored in the block, and a
// different one shifts all 128 results by the same amount.
size_t BlockCodec::decompress_sorted(uint32_t initial, std::span<const uint8_t> in, uint8_t num_bits,
                                     BlockOutput out) const {
  check_width(num_bits);
  const size_t len = packed_block_len(num_bits);
  check(in.size() >= len, "assertion failed: input holds the packed block");
  kernels_->unpack_sorted[num_bits](initial, in.data(), out.data());
  return len;
}

}  // namespace korvane
