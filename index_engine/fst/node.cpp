#include "index_engine/fst/node.h"

#include "index_engine/common/fatal.h"

namespace korvane::fst {
namespace {

std::unexpected<FstError> damaged() { return std::unexpected(FstError::format()); }

// Bytes of the node region at or below `addr`: a node may use no more.
uint64_t room_below(uint64_t addr) { return addr + 1 - kHeaderSize; }

}  // namespace

FstResult<Node> Node::decode(std::span<const uint8_t> bytes, uint64_t version, CompiledAddr addr) {
  if (addr == kEmptyAddress) {
    Node node;
    node.bytes_ = bytes.data();
    return node;
  }
  if (bytes.size() < kHeaderSize + kFooterSize || addr < kHeaderSize || addr >= bytes.size() - kFooterSize) {
    return damaged();
  }
  const uint8_t state = bytes[addr];
  if (state >= kStateOneTransNext) return decode_one_trans_next(bytes.data(), addr);
  if (state >= kStateOneTrans) return decode_one_trans(bytes.data(), addr);
  return decode_any_trans(bytes.data(), version, addr);
}

void Node::set_one_input(const uint8_t* bytes, uint64_t addr) {
  const uint8_t code = bytes[addr] & kStateLowBits;
  explicit_input_ = code == 0 ? 1 : 0;
  // The explicit input byte lies below the state byte; callers check room.
  one_input_ = code == 0 ? bytes[addr - 1] : common_input(code);
}

FstResult<Node> Node::decode_one_trans_next(const uint8_t* bytes, uint64_t addr) {
  Node node;
  node.bytes_ = bytes;
  node.addr_ = addr;
  node.form_ = Form::OneTransNext;
  node.is_final_ = false;
  node.ntrans_ = 1;
  const bool explicit_input = (bytes[addr] & kStateLowBits) == 0;
  if (room_below(addr) < 1u + explicit_input) return damaged();
  node.set_one_input(bytes, addr);
  node.start_ = addr - node.explicit_input_;
  return node;
}

FstResult<Node> Node::decode_one_trans(const uint8_t* bytes, uint64_t addr) {
  Node node;
  node.bytes_ = bytes;
  node.addr_ = addr;
  node.form_ = Form::OneTrans;
  node.is_final_ = false;
  node.ntrans_ = 1;
  const bool explicit_input = (bytes[addr] & kStateLowBits) == 0;
  const uint64_t room = room_below(addr);
  if (room < 2u + explicit_input) return damaged();
  node.set_one_input(bytes, addr);
  const uint64_t pack_pos = addr - 1 - node.explicit_input_;
  node.tsize_ = bytes[pack_pos] >> 4;
  node.osize_ = bytes[pack_pos] & 0x0F;
  if (node.tsize_ > 8 || node.osize_ > 8) return damaged();
  if (room < 2u + explicit_input + node.tsize_ + node.osize_) return damaged();
  node.start_ = pack_pos - node.tsize_ - node.osize_;
  return node;
}

FstResult<Node> Node::decode_any_trans(const uint8_t* bytes, uint64_t version, uint64_t addr) {
  Node node;
  node.bytes_ = bytes;
  node.addr_ = addr;
  node.form_ = Form::AnyTrans;
  node.is_final_ = (bytes[addr] & kStateFinalBit) != 0;
  const uint64_t room = room_below(addr);
  const uint8_t count_in_state = bytes[addr] & kStateLowBits;
  uint64_t pack_pos = addr - 1;
  if (count_in_state > 0) {
    if (room < 2) return damaged();
    node.ntrans_ = count_in_state;
  } else {
    if (room < 3) return damaged();
    const uint8_t count = bytes[addr - 1];
    node.ntrans_ = count == 1 ? 256 : count;
    pack_pos = addr - 2;
  }
  node.tsize_ = bytes[pack_pos] >> 4;
  node.osize_ = bytes[pack_pos] & 0x0F;
  if (node.tsize_ > 8 || node.osize_ > 8) return damaged();
  node.has_index_ = version >= 2 && node.ntrans_ > kIndexThreshold;
  const uint64_t index_size = node.has_index_ ? 256 : 0;
  const uint64_t size = (addr - pack_pos + 1) + index_size + uint64_t{node.ntrans_} * (1 + node.tsize_ + node.osize_) +
                        (node.is_final_ ? node.osize_ : 0);
  if (size > room) return damaged();
  node.top_ = pack_pos - index_size;
  node.start_ = addr + 1 - size;
  if (node.is_final_ && node.osize_ > 0) node.final_output_ = unpack_uint(bytes + node.start_, node.osize_);
  return node;
}

CompiledAddr Node::target_of(uint64_t delta) const {
  if (delta == 0) return kEmptyAddress;
  // Beyond the bytes' start: an address that never decodes.
  if (delta > start_) return kNoneAddress;
  return start_ - delta;
}

uint8_t Node::input(uint32_t i) const {
  check(i < ntrans_, "assertion failed: i < node.ntrans");
  if (form_ == Form::AnyTrans) return bytes_[top_ - 1 - i];
  return one_input_;
}

Transition Node::transition(uint32_t i) const {
  check(i < ntrans_, "assertion failed: i < node.ntrans");
  switch (form_) {
    case Form::OneTransNext:
      return {one_input_, 0, start_ - 1};
    case Form::OneTrans: {
      const uint64_t out = unpack_uint(bytes_ + start_, osize_);
      return {one_input_, out, target_of(unpack_uint(bytes_ + start_ + osize_, tsize_))};
    }
    case Form::AnyTrans: {
      const uint64_t low = top_ - ntrans_;
      const uint64_t delta = unpack_uint(bytes_ + low - (uint64_t{i} + 1) * tsize_, tsize_);
      const uint64_t dlow = low - uint64_t{ntrans_} * tsize_;
      const uint64_t out = osize_ == 0 ? 0 : unpack_uint(bytes_ + dlow - (uint64_t{i} + 1) * osize_, osize_);
      return {bytes_[top_ - 1 - i], out, target_of(delta)};
    }
    case Form::Empty:
      break;
  }
  fatal("assertion failed: i < node.ntrans");
}

std::optional<uint32_t> Node::find_input(uint8_t input) const {
  switch (form_) {
    case Form::Empty:
      return std::nullopt;
    case Form::OneTransNext:
    case Form::OneTrans:
      if (one_input_ == input) return 0;
      return std::nullopt;
    case Form::AnyTrans:
      break;
  }
  if (has_index_) {
    const uint8_t i = bytes_[top_ + input];
    if (i < ntrans_) return i;
    return std::nullopt;
  }
  // Input i lies at top - 1 - i.
  const uint8_t* inputs = bytes_ + top_;
  for (uint32_t i = 0; i < ntrans_; ++i) {
    if (*(inputs - 1 - i) == input) return i;
  }
  return std::nullopt;
}

std::optional<uint32_t> Node::first_input_above(uint8_t input) const {
  for (uint32_t i = 0; i < ntrans_; ++i) {
    if (this->input(i) > input) return i;
  }
  return std::nullopt;
}

}  // namespace korvane::fst
