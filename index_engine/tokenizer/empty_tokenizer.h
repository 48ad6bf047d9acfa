// `EmptyTokenizer`: yields no token, whatever the text. It is the tokenizer
// of the default analyser, used for fields without a registered analyser.
#pragma once

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class EmptyTokenizer final : public Tokenizer {
 public:
  std::unique_ptr<Tokenizer> box_clone() const override;
  BoxTokenStream box_token_stream(std::string_view text) const override;
};

}  // namespace korvane
