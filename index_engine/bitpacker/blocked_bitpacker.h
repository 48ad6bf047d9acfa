// `BlockedBitpacker`: a growable in-memory list of unsigned 64-bit values,
// packed 128 at a time as they arrive. Each completed block is stored as its
// values minus the block's smallest value, at the width that their span
// needs, with one table entry (byte offset | width << 56, base); at most 127
// values wait unpacked. Any value is read back by index in constant time.
//
// The packed bytes always end with 8 zero bytes so that reading a block's
// last value never loads past them. Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

namespace korvane {

class BlockedBitpacker {
 public:
  BlockedBitpacker();

  void add(uint64_t value);
  // The value at `index`; an index at or past `size()` stops the process.
  uint64_t get(uint64_t index) const;
  uint64_t size() const { return 128 * table_.size() + pending_.size(); }

  // Bytes held, as the segment writer's memory accounting counts them.
  uint64_t memory_estimate() const;

  // One completed block: its byte offset in the packed bytes with its width
  // in the top 8 bits, and its smallest value.
  struct BlockEntry {
    uint64_t offset_and_bits;
    uint64_t base;
    bool operator==(const BlockEntry&) const = default;
  };
  std::span<const BlockEntry> blocks() const { return table_; }
  std::span<const uint8_t> packed_bytes() const { return compressed_; }

  // Every value in insertion order.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint64_t;
    using difference_type = std::ptrdiff_t;
    using reference = uint64_t;
    using pointer = void;
    Iterator(const BlockedBitpacker* packer, uint64_t index) : packer_(packer), index_(index) {}
    uint64_t operator*() const { return packer_->get(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const BlockedBitpacker* packer_;
    uint64_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  // Packs the 128 pending values into one block.
  void flush();

  std::vector<uint8_t> compressed_;
  std::vector<uint64_t> pending_;
  std::vector<BlockEntry> table_;
};

}  // namespace korvane
