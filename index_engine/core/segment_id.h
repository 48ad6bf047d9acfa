// `SegmentId`: the random 128-bit name of one segment. Drawn once, when a
// segment is created for writing or as the target of a merge, and never
// reused. Its text forms, all with lower-case hexadecimal digits:
//   32 digits   0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f       stem of the file names
//   hyphenated  0d9f3c1e-5b2a-4c7d-9e8f-1a2b3c4d5e6f   the meta file
//   short       0d9f3c1e                               debug form Seg("0d9f3c1e")
// Ids compare and hash by their 16 bytes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

class SegmentId {
 public:
  using Bytes = std::array<uint8_t, 16>;

  SegmentId() = default;
  explicit SegmentId(const Bytes& bytes) : bytes_(bytes) {}

  // 16 bytes from the operating system's random source, marked as a
  // version-4 identifier. A random source that cannot answer stops the
  // process: an id that might repeat would let two segments share files.
  static SegmentId generate_random();

  // A hyphenated id, the same with the "urn:uuid:" prefix, or 32 digits;
  // digits of either case. The error is a description of the fault.
  static std::expected<SegmentId, std::string> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }

  std::string uuid_string() const;
  std::string short_uuid_string() const;
  std::string hyphenated_string() const;
  // Seg("0d9f3c1e")
  std::string debug() const;

  auto operator<=>(const SegmentId&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace korvane

template <>
struct std::hash<korvane::SegmentId> {
  size_t operator()(const korvane::SegmentId& id) const noexcept {
    const auto& b = id.bytes();
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
};
