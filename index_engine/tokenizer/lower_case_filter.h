// `LowerCaseFilter`: replaces each token's text by its full Unicode lower-case
// mapping, taken character by character with no context rules: capital
// sigma always becomes U+03C3, and U+0130 becomes "i" followed by U+0307.
// All-ASCII texts, the common case, are changed in place without copying.
// Offsets stay those of the source, so the text may change byte length.
#pragma once

#include <string>
#include <string_view>

#include "index_engine/tokenizer/tokenizer.h"

namespace korvane {

class LowerCaseFilter final : public TokenFilter {
 public:
  std::unique_ptr<TokenFilter> box_clone() const override;
  BoxTokenStream transform(BoxTokenStream stream) const override;
};

// Appends the lower-case form of `text` to `out` by the rule above. Bytes
// that are not well-formed UTF-8 are copied unchanged.
void append_lower_case(std::string_view text, std::string& out);

}  // namespace korvane
