/*
 * Collects values in `pending_` and packs them as a block when 128 are there, so a block's number
 * is the index divided by 128. Reads go to the block table first and fall back to `pending_` for
 * the newest values. Between calls `compressed_` ends in its zero padding, which `flush` removes
 * and puts back.
 */
#include "index_engine/bitpacker/blocked_bitpacker.h"

#include <algorithm>

#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

constexpr size_t kBlock = 128;
constexpr size_t kTrailingZeros = 8;
constexpr uint64_t kOffsetMask = (uint64_t{1} << 56) - 1;

}  // namespace

BlockedBitpacker::BlockedBitpacker() : compressed_(kTrailingZeros, 0) { pending_.reserve(kBlock); }

void BlockedBitpacker::add(uint64_t value) {
  pending_.push_back(value);
  if (pending_.size() == kBlock) flush();
}

void BlockedBitpacker::flush() {
  if (pending_.empty()) return;
  const auto [min_it, max_it] = std::minmax_element(pending_.begin(), pending_.end());
  const uint64_t base = *min_it;
  // Values from 1000 to 1005 span 5, so each takes 3 bits and the block 48 bytes.
  const uint8_t num_bits = bits_needed(*max_it - base);
  // The padding goes before the offset is taken, so the new block starts right where the previous
  // one ended.
  compressed_.erase(compressed_.end() - kTrailingZeros, compressed_.end());
  const uint64_t offset = compressed_.size();
  BitPacker packer;
  for (uint64_t value : pending_) packer.write(value - base, num_bits, compressed_);
  packer.flush(compressed_);
  table_.push_back({offset | uint64_t{num_bits} << 56, base});
  pending_.clear();
  compressed_.insert(compressed_.end(), kTrailingZeros, 0);
}

uint64_t BlockedBitpacker::get(uint64_t index) const {
  check(index < size(), "assertion failed: index < self.len()");
  const uint64_t block = index / kBlock;
  const uint64_t slot = index % kBlock;
  if (block >= table_.size()) return pending_[slot];
  const BlockEntry& entry = table_[block];
  const auto num_bits = static_cast<uint8_t>(entry.offset_and_bits >> 56);
  // All values of such a block equal the base and no bytes were stored for them.
  if (num_bits == 0) return entry.base;
  const uint8_t* data = compressed_.data() + (entry.offset_and_bits & kOffsetMask);
  return read_packed(data, slot * num_bits, width_mask(num_bits)) + entry.base;
}

uint64_t BlockedBitpacker::memory_estimate() const {
  // Capacities are counted, not sizes, so the room reserved for pending values counts even while
  // empty.
  return 72 + compressed_.capacity() + sizeof(BlockEntry) * table_.capacity() + sizeof(uint64_t) * pending_.capacity();
}

}  // namespace korvane
