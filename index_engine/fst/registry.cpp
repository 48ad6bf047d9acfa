/*
 * Looks a node up by hash and then by content and, on a miss, overwrites a cell of its bucket with
 * a copy. That cell has no address yet and cannot match, so the caller must write the node and
 * then pass its address to `set_address` with the returned cell index.
 */
#include "index_engine/fst/registry.h"

#include <algorithm>
#include <utility>

namespace korvane::fst {
namespace {

constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

uint64_t Registry::hash(const BuilderNode& node) {
  uint64_t h = kFnvBasis;
  const auto mix = [&h](uint64_t word) { h = (h ^ word) * kFnvPrime; };
  mix(node.is_final ? 1 : 0);
  mix(node.final_output);
  for (const Transition& t : node.trans) {
    mix(t.inp);
    mix(t.out);
    mix(t.addr);
  }
  return h;
}

bool Registry::holds(size_t index, const BuilderNode& node) const {
  const Cell& cell = cells_[index];
  // The counts must agree before `std::equal` runs, because it is given no end for the second
  // range.
  if (cell.is_final != node.is_final || cell.final_output != node.final_output ||
      cell.num_trans != node.trans.size())
    return false;
  if (cell.num_trans == 0) return true;
  if (cell.num_trans == 1) return cell.first == node.trans.front();
  return std::equal(node.trans.begin(), node.trans.end(), more_[index].begin());
}

// Transitions of an earlier node may stay behind in `first` or `more_`; `num_trans` tells which
// storage counts.
void Registry::keep(size_t index, const BuilderNode& node) {
  Cell& cell = cells_[index];
  cell.final_output = node.final_output;
  cell.is_final = node.is_final;
  cell.num_trans = static_cast<uint32_t>(node.trans.size());
  if (node.trans.size() == 1) {
    cell.first = node.trans.front();
  } else if (node.trans.size() > 1) {
    more_[index].assign(node.trans.begin(), node.trans.end());
  }
}

Registry::Entry Registry::find(const BuilderNode& node) {
  const uint64_t h = hash(node);
  const size_t bucket = h % kTableSize;
  const size_t first = bucket * kMruSize;
  for (size_t i = 0; i < kMruSize; ++i) {
    const Cell& cell = cells_[first + i];
    if (cell.addr != kNoneAddress && cell.hash == h && holds(first + i, node)) {
      // The other cell becomes the next victim: a hit in cell 0 stores 1.
      lru_[bucket] = static_cast<uint8_t>(1 - i);
      return {true, cell.addr, first + i};
    }
  }
  // Not found: the least recently used cell takes the node.
  const size_t victim = lru_[bucket];
  keep(first + victim, node);
  Cell& cell = cells_[first + victim];
  // Without this reset the evicted node's address would be returned for the new node.
  cell.addr = kNoneAddress;
  cell.hash = h;
  lru_[bucket] = static_cast<uint8_t>(1 - victim);
  return {false, kNoneAddress, first + victim};
}

}  // namespace korvane::fst
