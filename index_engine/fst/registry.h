// Remembers recently written nodes so that a node equal to one already
// written (an equal suffix of several keys) is written only once. The table
// has a fixed size whatever the number of keys: 10000 buckets of 2 cells,
// least recently used cell evicted first, so sharing is best-effort and
// memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index_engine/fst/builder_node.h"

namespace korvane::fst {

class Registry {
 public:
  static constexpr size_t kTableSize = 10000;
  static constexpr size_t kMruSize = 2;

  struct Cell {
    BuilderNode node;
    CompiledAddr addr = kNoneAddress;
    // The node's hash, compared first so that a cell whose node differs is
    // mostly rejected without reading its transitions.
    uint64_t hash = 0;
  };

  // What a lookup found: the address of an equal node already written, or
  // the cell that now holds a copy of the node and must receive its address
  // once it is written (`set_address`).
  struct Entry {
    bool found = false;
    CompiledAddr addr = kNoneAddress;
    size_t cell = 0;
  };

  Registry() : cells_(kTableSize * kMruSize), lru_(kTableSize, 1) {}

  Entry find(const BuilderNode& node);
  void set_address(size_t cell, CompiledAddr addr) { cells_[cell].addr = addr; }

  // FNV-1a over whole 64-bit words of the node's fields.
  static uint64_t hash(const BuilderNode& node);

 private:
  static_assert(kMruSize == 2, "a bucket's recency is one index");

  std::vector<Cell> cells_;
  // Per bucket, which of its two cells was used least recently: cells are
  // never moved, only this index changes.
  std::vector<uint8_t> lru_;
};

}  // namespace korvane::fst
