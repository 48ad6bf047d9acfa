// Text as the byte spans the engine's keys and values are, and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::testing {

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace korvane::testing
