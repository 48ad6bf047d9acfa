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

  // What a lookup found: the address of an equal node already written, or
  // the cell that now holds a copy of the node and must receive its address
  // once it is written (`set_address`).
  struct Entry {
    bool found = false;
    CompiledAddr addr = kNoneAddress;
    size_t cell = 0;
  };

  Registry() : cells_(kTableSize * kMruSize), more_(kTableSize * kMruSize), lru_(kTableSize, 1) {}

  Entry find(const BuilderNode& node);
  void set_address(size_t cell, CompiledAddr addr) { cells_[cell].addr = addr; }

  // FNV-1a over whole 64-bit words of the node's fields.
  static uint64_t hash(const BuilderNode& node);

 private:
  static_assert(kMruSize == 2, "a bucket's recency is one index");

  // One cache line per cell. Most nodes written have a single transition
  // (the tail of a key no other key shares), and such a node is held whole
  // in its cell, so that looking it up and keeping it touch no other memory;
  // a node of more transitions keeps them in `more_`. The node's hash is
  // compared first, so that a cell whose node differs is mostly rejected
  // without reading its transitions.
  struct alignas(64) Cell {
    uint64_t hash = 0;
    CompiledAddr addr = kNoneAddress;
    uint64_t final_output = 0;
    Transition first;
    uint32_t num_trans = 0;
    bool is_final = false;
  };

  bool holds(size_t index, const BuilderNode& node) const;
  void keep(size_t index, const BuilderNode& node);

  std::vector<Cell> cells_;
  // Per cell, the transitions of a node of two or more.
  std::vector<std::vector<Transition>> more_;
  // Per bucket, which of its two cells was used least recently: cells are
  // never moved, only this index changes.
  std::vector<uint8_t> lru_;
};

}  // namespace korvane::fst
