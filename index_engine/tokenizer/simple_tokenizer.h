// `SimpleTokenizer`: every maximal run of letters and digits of any script is
// a token. A character counts when it is an ASCII letter or digit, or, above
// U+007F, when it is Alphabetic or of a numeric general category (Nd, Nl,
// No); everything else — punctuation, symbols, spaces, '_' — separates.
#pragma once

#include <cstdint>

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

bool is_alphanumeric(int32_t code_point);

class SimpleTokenizer final : public Tokenizer {
 public:
  std::unique_ptr<Tokenizer> box_clone() const override;
  BoxTokenStream box_token_stream(std::string_view text) const override;
};

}  // namespace korvane
