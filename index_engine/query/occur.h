// `Occur`: how a clause of a boolean query takes part in a match — it
// should match (and adds to the score), must match, or must not match.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

enum class Occur : uint8_t {
  Should = 0,
  Must = 1,
  MustNot = 2,
};

// "Should", "Must" or "MustNot".
constexpr std::string_view occur_debug_name(Occur occur) {
  switch (occur) {
    case Occur::Should:
      return "Should";
    case Occur::Must:
      return "Must";
    case Occur::MustNot:
      return "MustNot";
  }
  return "";
}

}  // namespace korvane
