// `RawTokenizer`: the whole text is exactly one token at position 0 — also
// an empty text, which gives one empty token.
#pragma once

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class RawTokenizer final : public Tokenizer {
 public:
  std::unique_ptr<Tokenizer> box_clone() const override;
  BoxTokenStream box_token_stream(std::string_view text) const override;
};

}  // namespace korvane
