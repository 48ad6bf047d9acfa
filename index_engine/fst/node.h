// A node of stored transducer bytes, decoded in place: the state byte and
// the few bytes below it tell where the node's transitions, outputs and
// addresses lie, and those are read only when asked for. Decoding checks
// that the whole node lies within the node region of the bytes, that packed
// widths are at most 8 bytes and that the transition count fits, so that no
// later read of the node leaves the bytes; damaged bytes fail to decode.
//
// A transition's target is not checked here: a target that cannot be a node
// comes back as an address that fails to decode, and targets always lie
// below their node, so every path through the bytes ends.
//
// Lookups decode one node per key byte, so decoding is inline and reports
// failure as a plain flag; `decode` wraps it for callers that want an error.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "index_engine/common/fatal.h"
#include "index_engine/common/little_endian.h"
#include "index_engine/fst/builder_node.h"
#include "index_engine/fst/fst_error.h"

namespace korvane::fst {

class Node {
 public:
  enum class Form : uint8_t { Empty, OneTransNext, OneTrans, AnyTrans };

  Node() = default;

  // Decodes the node whose state byte is at `addr` of `bytes` (whole
  // transducer bytes of the given version), or the empty final node for
  // address 0. False for damaged bytes; the node is then unusable.
  [[nodiscard]] bool load(std::span<const uint8_t> bytes, uint64_t version, CompiledAddr addr);
  // The same with `Format` for damaged bytes.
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
  // The number of the transition for `input`, if any. An index entry that
  // names a transition of another input is damage (`Format`).
  FstResult<std::optional<uint32_t>> find_input(uint8_t input) const;
  // The number of the first transition whose input is above `input`, if any.
  std::optional<uint32_t> first_input_above(uint8_t input) const;

 private:
  bool load_one_trans(const uint8_t* bytes, uint64_t addr, bool next);
  bool load_any_trans(const uint8_t* bytes, uint64_t version, uint64_t addr);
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
  uint8_t tsize_ = 0;
  uint8_t osize_ = 0;
};

// ---- inline definitions: the lookup path ----

namespace detail {
// A packed number of `size` (0 to 8) bytes inside a decoded node. Every node
// byte lies at least 16 bytes (the footer) before the end of the bytes, so
// a whole 8-byte load from there stays inside them.
inline uint64_t unpack_in_node(const uint8_t* at, uint8_t size) {
  // No load at all for an absent field: it may lie on another cache line.
  if (size == 0) return 0;
  static constexpr uint64_t kMasks[9] = {0,
                                         0xFF,
                                         0xFFFF,
                                         0xFF'FFFF,
                                         0xFFFF'FFFF,
                                         0xFF'FFFF'FFFF,
                                         0xFFFF'FFFF'FFFF,
                                         0xFF'FFFF'FFFF'FFFF,
                                         ~uint64_t{0}};
  return load_u64_le(at) & kMasks[size];
}
}  // namespace detail

inline bool Node::load(std::span<const uint8_t> bytes, uint64_t version, CompiledAddr addr) {
  bytes_ = bytes.data();
  addr_ = addr;
  if (addr == kEmptyAddress) {
    form_ = Form::Empty;
    is_final_ = true;
    final_output_ = 0;
    ntrans_ = 0;
    return true;
  }
  if (bytes.size() < kHeaderSize + kFooterSize || addr < kHeaderSize || addr >= bytes.size() - kFooterSize) {
    return false;
  }
  const uint8_t state = bytes[addr];
  if (state >= kStateOneTrans) return load_one_trans(bytes.data(), addr, state >= kStateOneTransNext);
  return load_any_trans(bytes.data(), version, addr);
}

// Bytes of the node region at or below `addr` bound the node's size.
inline bool Node::load_one_trans(const uint8_t* bytes, uint64_t addr, bool next) {
  const uint64_t room = addr + 1 - kHeaderSize;
  const uint8_t code = bytes[addr] & kStateLowBits;
  const uint64_t explicit_input = code == 0 ? 1 : 0;
  form_ = next ? Form::OneTransNext : Form::OneTrans;
  is_final_ = false;
  final_output_ = 0;
  ntrans_ = 1;
  if (next) {
    if (room < 1 + explicit_input) return false;
    one_input_ = code == 0 ? bytes[addr - 1] : common_input(code);
    start_ = addr - explicit_input;
    return true;
  }
  if (room < 2 + explicit_input) return false;
  one_input_ = code == 0 ? bytes[addr - 1] : common_input(code);
  const uint64_t pack_pos = addr - 1 - explicit_input;
  tsize_ = bytes[pack_pos] >> 4;
  osize_ = bytes[pack_pos] & 0x0F;
  if (tsize_ > 8 || osize_ > 8 || room < 2 + explicit_input + tsize_ + osize_) return false;
  start_ = pack_pos - tsize_ - osize_;
  return true;
}

inline bool Node::load_any_trans(const uint8_t* bytes, uint64_t version, uint64_t addr) {
  const uint64_t room = addr + 1 - kHeaderSize;
  const uint8_t state = bytes[addr];
  form_ = Form::AnyTrans;
  is_final_ = (state & kStateFinalBit) != 0;
  uint64_t pack_pos = addr - 1;
  if ((state & kStateLowBits) > 0) {
    if (room < 2) return false;
    ntrans_ = state & kStateLowBits;
  } else {
    if (room < 3) return false;
    const uint8_t count = bytes[addr - 1];
    ntrans_ = count == 1 ? 256 : count;
    pack_pos = addr - 2;
  }
  tsize_ = bytes[pack_pos] >> 4;
  osize_ = bytes[pack_pos] & 0x0F;
  if (tsize_ > 8 || osize_ > 8) return false;
  has_index_ = version >= 2 && ntrans_ > kIndexThreshold;
  const uint64_t index_size = has_index_ ? 256 : 0;
  const uint64_t size = (addr - pack_pos + 1) + index_size + uint64_t{ntrans_} * (1u + tsize_ + osize_) +
                        (is_final_ ? osize_ : 0);
  if (size > room) return false;
  top_ = pack_pos - index_size;
  start_ = addr + 1 - size;
  final_output_ = is_final_ ? detail::unpack_in_node(bytes + start_, osize_) : 0;
  return true;
}

inline CompiledAddr Node::target_of(uint64_t delta) const {
  if (delta == 0) return kEmptyAddress;
  // Beyond the bytes' start: an address that never decodes.
  if (delta > start_) return kNoneAddress;
  return start_ - delta;
}

inline Transition Node::transition(uint32_t i) const {
  check(i < ntrans_, "assertion failed: i < node.ntrans");
  switch (form_) {
    case Form::OneTransNext:
      return {one_input_, 0, start_ - 1};
    case Form::OneTrans:
      return {one_input_, detail::unpack_in_node(bytes_ + start_, osize_),
              target_of(detail::unpack_in_node(bytes_ + start_ + osize_, tsize_))};
    default: {
      const uint64_t low = top_ - ntrans_;
      const uint64_t delta = detail::unpack_in_node(bytes_ + low - (uint64_t{i} + 1) * tsize_, tsize_);
      const uint64_t dlow = low - uint64_t{ntrans_} * tsize_;
      const uint64_t out = detail::unpack_in_node(bytes_ + dlow - (uint64_t{i} + 1) * osize_, osize_);
      return {bytes_[top_ - 1 - i], out, target_of(delta)};
    }
  }
}

inline FstResult<std::optional<uint32_t>> Node::find_input(uint8_t input) const {
  if (form_ != Form::AnyTrans) {
    if (ntrans_ == 1 && one_input_ == input) return 0;
    return std::nullopt;
  }
  if (has_index_) {
    const uint8_t i = bytes_[top_ + input];
    if (i >= ntrans_) return std::nullopt;
    if (bytes_[top_ - 1 - i] != input) return std::unexpected(FstError::format());
    return i;
  }
  // Input i lies at top - 1 - i; written inputs are distinct.
  const uint8_t* lowest = bytes_ + top_ - ntrans_;
  const void* found = std::memchr(lowest, input, ntrans_);
  if (found == nullptr) return std::nullopt;
  return static_cast<uint32_t>(bytes_ + top_ - 1 - static_cast<const uint8_t*>(found));
}

}  // namespace korvane::fst
