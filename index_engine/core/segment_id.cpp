/*
 * Draws, parses and prints 16-byte ids. Parsing rejects foreign characters first, then settles the
 * form and the lengths, and converts digits to bytes only once these are proven. The other printed
 * forms are cut from the plain 32-digit one.
 */
#include "index_engine/core/segment_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::array<size_t, 5> kGroupLengths = {8, 4, 4, 4, 12};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs 32 hexadecimal digits, which the callers have checked: a -1 from `hex_value` would go
// unnoticed here. The high digit comes first, so "3c" gives 3 << 4 | 12 = 60.
SegmentId from_digits(std::string_view digits) {
  SegmentId::Bytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
  }
  return SegmentId(bytes);
}

// `offset` is where `text` starts in what the caller gave, so that the
// position named in a fault counts from the start of the caller's text.
std::expected<SegmentId, std::string> parse_body(std::string_view text, size_t offset, bool hyphenated_only) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Positions count from 1: after the 9-character prefix, a bad first character is reported at
    // 10.
    if (c != '-' && hex_value(c) < 0) {
      return std::unexpected(fmt::format(
          "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}",
          c, offset + i + 1));
    }
  }
  // Without hyphens, 32 digits are accepted only when no URN prefix came before them.
  if (text.find('-') == std::string_view::npos) {
    if (!hyphenated_only && text.size() == 32) return from_digits(text);
    if (hyphenated_only) return std::unexpected(fmt::format("invalid group count: expected 5, found 1"));
    return std::unexpected(fmt::format("invalid length: expected length 32 for simple format, found {}", text.size()));
  }
  std::vector<std::string_view> groups;
  size_t start = 0;
  // A leading, trailing or doubled hyphen yields an empty group, which the count or length check
  // below refuses.
  while (true) {
    const size_t dash = text.find('-', start);
    groups.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (groups.size() != kGroupLengths.size()) {
    return std::unexpected(fmt::format("invalid group count: expected 5, found {}", groups.size()));
  }
  std::string digits;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].size() != kGroupLengths[g]) {
      return std::unexpected(fmt::format("invalid group length in group {}: expected {}, found {}", g,
                                         kGroupLengths[g], groups[g].size()));
    }
    digits += groups[g];
  }
  return from_digits(digits);
}

}  // namespace

SegmentId SegmentId::generate_random() {
  Bytes bytes{};
  size_t filled = 0;
  // `getrandom` can be interrupted by a signal or return fewer bytes than asked, so the loop
  // resumes at `filled` until all 16 are drawn.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(fmt::format("could not draw a random segment id: {}", std::strerror(errno)));
    }
    filled += static_cast<size_t>(n);
  }
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8:
  // drawn as 0xFF, they become 0x4F and 0xBF. The other 122 bits stay random.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return SegmentId(bytes);
}

std::expected<SegmentId, std::string> SegmentId::parse(std::string_view text) {
  if (text.starts_with(kUrnPrefix)) return parse_body(text.substr(kUrnPrefix.size()), kUrnPrefix.size(), true);
  return parse_body(text, 0, false);
}

std::string SegmentId::uuid_string() const {
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes_) out += fmt::format("{:02x}", b);
  return out;
}

std::string SegmentId::short_uuid_string() const { return uuid_string().substr(0, 8); }

std::string SegmentId::hyphenated_string() const {
  const std::string digits = uuid_string();
  return fmt::format("{}-{}-{}-{}-{}", digits.substr(0, 8), digits.substr(8, 4), digits.substr(12, 4),
                     digits.substr(16, 4), digits.substr(20));
}

std::string SegmentId::debug() const { return "Seg(\"" + short_uuid_string() + "\")"; }

}  // namespace korvane
