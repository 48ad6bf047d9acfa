// `OwnedBytes`: the engine's unit of read-only data, an immutable byte range
// with a shared handle on whatever keeps it alive (a byte vector, a file's
// memory map, or the one static empty array). Narrowing a view never copies:
// every view cut from one `OwnedBytes` shares its owner, and the owner goes
// when the last view goes. Views are immutable and may cross threads.
//
// A range outside the view is a caller's programming fault and stops the
// process; readers of stored data check lengths read from a file before they
// cut a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class OwnedBytes {
 public:
  // A view of length 0 over the shared static empty array.
  OwnedBytes();
  static OwnedBytes empty() { return OwnedBytes(); }

  // A view over the whole vector, which the view now owns.
  static OwnedBytes from_vec(std::vector<uint8_t> bytes);
  static OwnedBytes from_string(std::string_view text);
  // A view over `bytes`, which stay valid as long as `owner` lives.
  static OwnedBytes with_owner(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes);

  std::span<const uint8_t> as_slice() const { return {data_, len_}; }
  std::string_view as_string_view() const { return {reinterpret_cast<const char*>(data_), len_}; }
  const uint8_t* data() const { return data_; }
  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  uint8_t operator[](size_t i) const { return data_[i]; }

  // Bytes [start, end) of this view. Requires start <= end <= len().
  OwnedBytes slice(size_t start, size_t end) const;
  // Bytes [0, at) and [at, len()). Requires at <= len().
  std::pair<OwnedBytes, OwnedBytes> split(size_t at) const;
  // Drops the first n bytes of this view. Requires n <= len().
  void advance(size_t n);
  // The first byte; the view then starts after it. Requires a non-empty view.
  uint8_t read_u8();

  // "OwnedBytes([1, 2, 3], len=3)": at most the first 10 bytes are listed.
  std::string debug() const;

  // Whether both views hold the same owner (tests use it to see sharing).
  bool shares_owner_with(const OwnedBytes& other) const { return owner_ == other.owner_; }

 private:
  OwnedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t len)
      : owner_(std::move(owner)), data_(data), len_(len) {}

  std::shared_ptr<const void> owner_;
  const uint8_t* data_;
  size_t len_;
};

}  // namespace korvane
