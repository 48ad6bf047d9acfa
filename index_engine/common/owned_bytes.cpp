/*
 * Builds and narrows byte views, each made of an owner handle, a pointer and a length. Cutting a
 * view copies the handle and adjusts the other two, so even a tiny slice keeps the owner's whole
 * buffer alive. Range checks run before any pointer moves.
 */
#include "index_engine/common/owned_bytes.h"

#include <fmt/format.h>

#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

const std::shared_ptr<const void>& static_empty_owner() {
  static const uint8_t kEmpty[1] = {0};
  // Aliasing constructor: no control of the array's lifetime, one shared count.
  static const std::shared_ptr<const void> owner(std::shared_ptr<const void>(), kEmpty);
  return owner;
}

}  // namespace

OwnedBytes::OwnedBytes()
    : owner_(static_empty_owner()), data_(static_cast<const uint8_t*>(static_empty_owner().get())), len_(0) {}

OwnedBytes OwnedBytes::from_vec(std::vector<uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  // Pointer and length are read after the vector reaches its final place and before the handle is
  // moved from.
  const uint8_t* data = owner->data();
  const size_t len = owner->size();
  return OwnedBytes(std::move(owner), data, len);
}

OwnedBytes OwnedBytes::from_string(std::string_view text) {
  return from_vec(std::vector<uint8_t>(text.begin(), text.end()));
}

OwnedBytes OwnedBytes::with_owner(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes) {
  return OwnedBytes(std::move(owner), bytes.data(), bytes.size());
}

OwnedBytes OwnedBytes::slice(size_t start, size_t end) const {
  check(start <= end, "assertion failed: range start <= range end");
  // Together with the check above this bounds `start` too; start = end = len gives an empty view.
  check(end <= len_, "assertion failed: range end <= self.len()");
  return OwnedBytes(owner_, data_ + start, end - start);
}

std::pair<OwnedBytes, OwnedBytes> OwnedBytes::split(size_t at) const {
  check(at <= len_, "assertion failed: split point <= self.len()");
  return {OwnedBytes(owner_, data_, at), OwnedBytes(owner_, data_ + at, len_ - at)};
}

void OwnedBytes::advance(size_t n) {
  // Must precede the subtraction: `len_` is unsigned and would wrap to a huge length.
  check(n <= len_, "assertion failed: advance count <= self.len()");
  data_ += n;
  len_ -= n;
}

uint8_t OwnedBytes::read_u8() {
  check(!is_empty(), "assertion failed: !self.is_empty()");
  const uint8_t b = data_[0];
  advance(1);
  return b;
}

std::string OwnedBytes::debug() const {
  const size_t shown = len_ < 10 ? len_ : 10;
  return fmt::format("OwnedBytes([{}], len={})", fmt::join(data_, data_ + shown, ", "), len_);
}

}  // namespace korvane
