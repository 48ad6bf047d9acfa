/*
 * Creates stream tokens with their text buffer reserved up front, so that texts of up to 200 bytes
 * need no further allocation, and formats a token's fields for debugging.
 */
#include "index_engine/tokenizer/token.h"

#include "common/debug_text.h"

namespace korvane {

Token Token::for_stream() {
  Token token;
  token.text.reserve(kTokenTextReserve);
  return token;
}

std::string Token::debug() const {
  using quelto::common::DebugStruct;
  return DebugStruct("Token")
      .field("offset_from", std::to_string(offset_from))
      .field("offset_to", std::to_string(offset_to))
      .field("position", std::to_string(position))
      .field("text", quelto::common::debug_quote(text))
      .field("position_length", std::to_string(position_length))
      .finish();
}

}  // namespace korvane
