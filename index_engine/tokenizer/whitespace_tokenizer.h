// `WhitespaceTokenizer`: every maximal run of characters other than ASCII
// white space (space, tab, line feed, form feed, carriage return) is a token.
// Vertical tab, no-break space and the other Unicode spaces stay inside
// tokens; case and punctuation are kept.
#pragma once

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class WhitespaceTokenizer final : public Tokenizer {
 public:
  std::unique_ptr<Tokenizer> box_clone() const override;
  BoxTokenStream box_token_stream(std::string_view text) const override;
};

}  // namespace korvane
