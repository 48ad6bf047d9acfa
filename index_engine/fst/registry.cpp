#include "index_engine/fst/registry.h"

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

Registry::Entry Registry::find(const BuilderNode& node) {
  const uint64_t h = hash(node);
  const size_t bucket = h % kTableSize;
  const size_t first = bucket * kMruSize;
  for (size_t i = 0; i < kMruSize; ++i) {
    const Cell& cell = cells_[first + i];
    if (cell.addr != kNoneAddress && cell.hash == h && cell.node == node) {
      lru_[bucket] = static_cast<uint8_t>(1 - i);
      return {true, cell.addr, first + i};
    }
  }
  // Not found: the least recently used cell takes the node.
  const size_t victim = lru_[bucket];
  Cell& cell = cells_[first + victim];
  cell.node.trans.assign(node.trans.begin(), node.trans.end());
  cell.node.final_output = node.final_output;
  cell.node.is_final = node.is_final;
  cell.addr = kNoneAddress;
  cell.hash = h;
  lru_[bucket] = static_cast<uint8_t>(1 - victim);
  return {false, kNoneAddress, first + victim};
}

}  // namespace korvane::fst
