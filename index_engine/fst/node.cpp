/*
 * Holds the node operations kept out of line: decoding with an error result and reading inputs by
 * transition number.
 */
#include "index_engine/fst/node.h"

namespace korvane::fst {

FstResult<Node> Node::decode(std::span<const uint8_t> bytes, uint64_t version, CompiledAddr addr) {
  Node node;
  if (!node.load(bytes, version, addr)) return std::unexpected(FstError::format());
  return node;
}

uint8_t Node::input(uint32_t i) const {
  check(i < ntrans_, "assertion failed: i < node.ntrans");
  // Inputs run downwards: with a top of 40, input 0 is at 39 and input 2 at 37.
  if (form_ == Form::AnyTrans) return bytes_[top_ - 1 - i];
  return one_input_;
}

std::optional<uint32_t> Node::first_input_above(uint8_t input) const {
  for (uint32_t i = 0; i < ntrans_; ++i) {
    if (this->input(i) > input) return i;
  }
  return std::nullopt;
}

}  // namespace korvane::fst
