// `TokenStream`: the interface every tokenizer's and filter's stream
// implements. A stream is drained once: `advance` moves to the next token
// (false once exhausted, and from then on), `token` reads the current token
// and `token_mut` lets a filter rewrite it in place. `next` and `process`
// are built on those three, the same for every stream.
#pragma once

#include <cstddef>
#include <memory>

#include "index_engine/tokenizer/token.h"

namespace korvane {

class TokenStream {
 public:
  virtual ~TokenStream() = default;

  virtual bool advance() = 0;
  virtual const Token& token() const = 0;
  virtual Token& token_mut() = 0;

  // `advance`, then the current token when there is one.
  const Token* next() { return advance() ? &token() : nullptr; }

  // Hands every remaining token to `sink` (called with a `const Token&`) in
  // stream order; returns how many there were.
  template <class Sink>
  size_t process(Sink&& sink) {
    size_t count = 0;
    while (advance()) {
      sink(static_cast<const Token&>(token()));
      ++count;
    }
    return count;
  }
};

// The owning handle through which streams are passed and wrapped.
using BoxTokenStream = std::unique_ptr<TokenStream>;

}  // namespace korvane
