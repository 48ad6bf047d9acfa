// Writes one builder node in the most compact of the three node forms:
//   OneTransNext  one transition of output 0 to the node written just before
//   OneTrans      one transition, node not final
//   AnyTrans      everything else (the only form that can be final)
// Each form is laid out lowest byte first with its state byte last; inputs
// among the 63 common bytes fold into the state byte.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/fst/builder_node.h"

namespace korvane::fst {

// Appends the bytes of `node` to `out`. `start` is the offset the node's
// first byte will have in the transducer and `last_addr` the address of the
// node written just before it (kNoneAddress when none).
void encode_node(const BuilderNode& node, uint64_t start, CompiledAddr last_addr, std::vector<uint8_t>& out);

}  // namespace korvane::fst
