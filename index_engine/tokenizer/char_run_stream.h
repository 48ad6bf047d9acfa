// The stream shared by the simple and whitespace tokenizers: each maximal
// run of characters that pass a test is one token. Offsets are byte offsets
// into the borrowed text; the character that ends a run belongs to no token.
#pragma once

#include <cstddef>
#include <string_view>

#include "index_engine/tokenizer/token_stream.h"

namespace korvane {

// Whether a code point belongs inside a token. A byte that does not start a
// well-formed UTF-8 sequence is passed as a negative value.
using TokenCharTest = bool (*)(int32_t code_point);

class CharRunStream final : public TokenStream {
 public:
  CharRunStream(std::string_view text, TokenCharTest is_token_char);

  bool advance() override;
  const Token& token() const override { return token_; }
  Token& token_mut() override { return token_; }

 private:
  // The code point at `cursor_` and the byte offset just past it.
  int32_t read_char(size_t& after) const;

  std::string_view text_;
  TokenCharTest is_token_char_;
  size_t cursor_ = 0;
  Token token_;
};

}  // namespace korvane
