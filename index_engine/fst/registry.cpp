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
  const size_t first = (h % kTableSize) * kMruSize;
  for (size_t i = first; i < first + kMruSize; ++i) {
    if (cells_[i].addr != kNoneAddress && cells_[i].hash == h && cells_[i].node == node) {
      const CompiledAddr addr = cells_[i].addr;
      promote(first, i);
      return {true, addr, first};
    }
  }
  // Not found: the least recently used cell takes the node.
  const size_t last = first + kMruSize - 1;
  Cell& cell = cells_[last];
  cell.node.trans.assign(node.trans.begin(), node.trans.end());
  cell.node.final_output = node.final_output;
  cell.node.is_final = node.is_final;
  cell.addr = kNoneAddress;
  cell.hash = h;
  promote(first, last);
  return {false, kNoneAddress, first};
}

void Registry::promote(size_t first, size_t from) {
  for (size_t i = from; i > first; --i) std::swap(cells_[i], cells_[i - 1]);
}

}  // namespace korvane::fst
