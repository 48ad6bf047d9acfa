// A node of stored transducer bytes, decoded in place: the state byte and
// the few bytes below it tell where the node's transitions, outputs and
// addresses lie, and those are read only when asked for. Decoding checks
// that the whole node lies within the node region of the bytes, that packed
// widths are at most 8 bytes and that the transition count fits, so that no
// later read of the node leaves the bytes; damaged bytes give `Format`.
//
// A transition's target is not checked here: a target that cannot be a node
// comes back as an address that fails to decode, and targets always lie
// below their node, so every path through the bytes ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "index_engine/fst/builder_node.h"
#include "index_engine/fst/fst_error.h"

namespace korvane::fst {

class Node {
 public:
  enum class Form : uint8_t { Empty, OneTransNext, OneTrans, AnyTrans };

  Node() = default;

  // The node whose state byte is at `addr` of `bytes` (whole transducer
  // bytes of the given version), or the empty final node for address 0.
  static FstResult<Node> decode(std::span<const uint8_t> bytes, uint64_t version, CompiledAddr addr);

  CompiledAddr addr() const { return addr_; }
  Form form() const { return form_; }
  bool is_final() const { return is_final_; }
  uint64_t final_output() const { return final_output_; }
  uint32_t ntrans() const { return ntrans_; }
  bool is_empty() const { return ntrans_ == 0; }

  // Transition i, i below ntrans().
  uint8_t input(uint32_t i) const;
  Transition transition(uint32_t i) const;
  // The number of the transition for `input`, if any.
  std::optional<uint32_t> find_input(uint8_t input) const;
  // The number of the first transition whose input is above `input`, if any.
  std::optional<uint32_t> first_input_above(uint8_t input) const;

 private:
  static FstResult<Node> decode_one_trans_next(const uint8_t* bytes, uint64_t addr);
  static FstResult<Node> decode_one_trans(const uint8_t* bytes, uint64_t addr);
  static FstResult<Node> decode_any_trans(const uint8_t* bytes, uint64_t version, uint64_t addr);
  // One-transition forms: the input byte and how many bytes it takes below
  // the state byte (0 when it has a common code).
  void set_one_input(const uint8_t* bytes, uint64_t addr);
  CompiledAddr target_of(uint64_t delta) const;

  const uint8_t* bytes_ = nullptr;
  CompiledAddr addr_ = kEmptyAddress;
  uint64_t start_ = 0;  // offset of the node's lowest byte
  uint64_t top_ = 0;    // AnyTrans: offset just above the input bytes
  uint64_t final_output_ = 0;
  uint32_t ntrans_ = 0;
  Form form_ = Form::Empty;
  bool is_final_ = true;
  bool has_index_ = false;
  uint8_t one_input_ = 0;
  uint8_t explicit_input_ = 0;
  uint8_t tsize_ = 0;
  uint8_t osize_ = 0;
};

}  // namespace korvane::fst
