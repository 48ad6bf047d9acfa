// `Token`: one unit of analysed text — its text as the filters left it, its
// byte span in the source text and its position in the stream. Streams own
// one token and refill it for every step, so the text's buffer is allocated
// once per stream.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace korvane {

// Capacity the streams reserve for their one token's text.
inline constexpr size_t kTokenTextReserve = 200;

struct Token {
  size_t offset_from = 0;
  size_t offset_to = 0;
  // Before the first token the position is the largest value, so that adding
  // one (wrapping) gives 0 for the first token.
  size_t position = std::numeric_limits<size_t>::max();
  std::string text;
  size_t position_length = 1;

  // A new token with room for a stream's texts.
  static Token for_stream();

  // Token { offset_from: 0, offset_to: 5, position: 0, text: "hello", position_length: 1 }
  std::string debug() const;

  bool operator==(const Token&) const = default;
};

}  // namespace korvane
