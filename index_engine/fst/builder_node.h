// The builder's in-memory form of a node before it is written: its
// transitions in increasing input order, and whether (with which output) a
// key ends there. Equal nodes are written once (see registry.h).
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/fst/node_format.h"

namespace korvane::fst {

struct Transition {
  uint8_t inp = 0;
  uint64_t out = 0;
  CompiledAddr addr = kNoneAddress;
  bool operator==(const Transition&) const = default;
};

struct BuilderNode {
  std::vector<Transition> trans;
  uint64_t final_output = 0;
  bool is_final = false;
  bool operator==(const BuilderNode&) const = default;

  // Empties the node, keeping the capacity of its transition list.
  void reset() {
    trans.clear();
    final_output = 0;
    is_final = false;
  }
};

}  // namespace korvane::fst
