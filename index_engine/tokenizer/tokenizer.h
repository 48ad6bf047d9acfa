// The two analysis interfaces. A `Tokenizer` cuts a text into a token stream
// that borrows the text (the stream must not outlive it); a `TokenFilter`
// wraps a stream in another that rewrites or drops tokens. Both are small
// copyable values behind owning handles; `box_clone` copies them so that
// every user of an analyser holds its own.
#pragma once

#include <memory>
#include <string_view>

#include "index_engine/tokenizer/token_stream.h"

namespace korvane {

class Tokenizer {
 public:
  virtual ~Tokenizer() = default;
  virtual std::unique_ptr<Tokenizer> box_clone() const = 0;
  virtual BoxTokenStream box_token_stream(std::string_view text) const = 0;
};

class TokenFilter {
 public:
  virtual ~TokenFilter() = default;
  virtual std::unique_ptr<TokenFilter> box_clone() const = 0;
  virtual BoxTokenStream transform(BoxTokenStream stream) const = 0;
};

using BoxTokenizer = std::unique_ptr<Tokenizer>;
using BoxTokenFilter = std::unique_ptr<TokenFilter>;

}  // namespace korvane
