/*
 * Appends one node's bytes to a vector, choosing the form from the node's finality, its number of
 * transitions and, for a single transition, its output and target. The encoders put the outputs
 * lowest and the sizes near the state byte, since a node is addressed by its last byte and decoded
 * downwards. No state is kept between calls: the caller supplies the start offset and the previous
 * node's address. Targets become distances below the start, so children must already be written.
 */
#include "index_engine/fst/node_writer.h"

#include <algorithm>

#include "index_engine/common/fatal.h"
#include "index_engine/common/little_endian.h"

namespace korvane::fst {
namespace {

// Transitions store their target as a distance below the node's first byte;
// 0 stands for the unwritten empty final node.
uint64_t address_delta(uint64_t start, CompiledAddr target) { return target == kEmptyAddress ? 0 : start - target; }

void put_packed(uint64_t value, uint8_t size, std::vector<uint8_t>& out) {
  check(size <= 8, "assertion failed: size <= 8");
  // Size 8 is tested first because shifting a 64-bit value by 64 bits is undefined. With size 1,
  // 255 passes and 256 stops here.
  check(size == 8 || value >> (8 * size) == 0, "assertion failed: value fits its packed size");
  const size_t at = out.size();
  out.resize(at + size);
  store_uint_le(value, size, out.data() + at);
}

// The input byte (only when it has no common code) and the state byte.
void put_input_and_state(uint8_t form, uint8_t input, std::vector<uint8_t>& out) {
  const uint8_t code = common_code(input);
  // Code 0 leaves the low six bits clear, which tells a reader that the input byte lies just
  // below. 't' has code 1, so it needs no byte of its own.
  if (code == 0) out.push_back(input);
  out.push_back(static_cast<uint8_t>(form | code));
}

void encode_one_trans_next(const Transition& t, std::vector<uint8_t>& out) {
  put_input_and_state(kStateOneTransNext, t.inp, out);
}

void encode_one_trans(const Transition& t, uint64_t start, std::vector<uint8_t>& out) {
  const uint64_t delta = address_delta(start, t.addr);
  const uint8_t tsize = pack_size(delta);
  // `pack_size` never returns 0, so an absent output needs its own case.
  const uint8_t osize = t.out == 0 ? 0 : pack_size(t.out);
  if (osize > 0) put_packed(t.out, osize, out);
  put_packed(delta, tsize, out);
  // Both sizes are at most 8 and fit four bits: a delta of 300 and an output of 5 give sizes 2 and
  // 1, hence 0x21.
  out.push_back(static_cast<uint8_t>(tsize << 4 | osize));
  put_input_and_state(kStateOneTrans, t.inp, out);
}

// One width serves all the node's outputs, so that an output can be found by multiplication. Once
// one is nonzero, the zero ones take the full width too.
uint8_t output_size(const BuilderNode& node) {
  const bool has_output =
      node.final_output != 0 || std::ranges::any_of(node.trans, [](const Transition& t) { return t.out != 0; });
  if (!has_output) return 0;
  uint8_t size = pack_size(node.final_output);
  for (const Transition& t : node.trans) size = std::max(size, pack_size(t.out));
  return size;
}

uint8_t address_size(const BuilderNode& node, uint64_t start) {
  uint8_t size = 0;
  for (const Transition& t : node.trans) size = std::max(size, pack_size(address_delta(start, t.addr)));
  return size;
}

void encode_any_trans(const BuilderNode& node, uint64_t start, std::vector<uint8_t>& out) {
  const size_t ntrans = node.trans.size();
  check(ntrans <= 256, "assertion failed: node.trans.len() <= 256");
  const uint8_t osize = output_size(node);
  const uint8_t tsize = address_size(node, start);
  if (node.is_final && osize > 0) put_packed(node.final_output, osize, out);
  if (osize > 0) {
    // Writing backwards puts transition 0 highest, nearest the state byte. Outputs, addresses and
    // inputs must all use this order, since a transition's number selects its entry in each.
    for (size_t i = ntrans; i-- > 0;) put_packed(node.trans[i].out, osize, out);
  }
  for (size_t i = ntrans; i-- > 0;) put_packed(address_delta(start, node.trans[i].addr), tsize, out);
  for (size_t i = ntrans; i-- > 0;) out.push_back(node.trans[i].inp);
  if (ntrans > kIndexThreshold) {
    const size_t at = out.size();
    out.resize(at + 256, kNoTransitionInIndex);
    for (size_t i = 0; i < ntrans; ++i) out[at + node.trans[i].inp] = static_cast<uint8_t>(i);
  }
  out.push_back(static_cast<uint8_t>(tsize << 4 | osize));
  const uint8_t final_bit = node.is_final ? kStateFinalBit : 0;
  // Five transitions on a final node give 0x45. Clear low bits announce a separate count byte,
  // which is why 0 transitions take the other branch along with 64 and more.
  if (ntrans >= 1 && ntrans <= kStateLowBits) {
    out.push_back(static_cast<uint8_t>(final_bit | ntrans));
  } else {
    // 256 cannot be a byte; 1 never needs this byte, so it stands for 256.
    out.push_back(ntrans == 256 ? 1 : static_cast<uint8_t>(ntrans));
    out.push_back(final_bit);
  }
}

}  // namespace

void encode_node(const BuilderNode& node, uint64_t start, CompiledAddr last_addr, std::vector<uint8_t>& out) {
  // The single-transition forms cannot express finality: the bit that marks a final AnyTrans node
  // is the one that tells those two forms apart.
  if (!node.is_final && node.trans.size() == 1) {
    const Transition& t = node.trans[0];
    if (t.addr == last_addr && t.out == 0) {
      encode_one_trans_next(t, out);
    } else {
      encode_one_trans(t, start, out);
    }
    return;
  }
  encode_any_trans(node, start, out);
}

}  // namespace korvane::fst
