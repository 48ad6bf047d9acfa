/*
 * Supplies the character test, and leaves the cutting of the text into runs to CharRunStream,
 * which gets the test as a function pointer.
 */
#include "index_engine/tokenizer/simple_tokenizer.h"

#include <unicode/uchar.h>

#include "index_engine/tokenizer/char_run_stream.h"

namespace korvane {

bool is_alphanumeric(int32_t c) {
  // ASCII is decided without asking ICU; negative values also land here and fail every range.
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  // Numbers need the second test because many are not Alphabetic: U+00BD, one half, passes only as
  // U_OTHER_NUMBER.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Tokenizer> SimpleTokenizer::box_clone() const { return std::make_unique<SimpleTokenizer>(); }

BoxTokenStream SimpleTokenizer::box_token_stream(std::string_view text) const {
  return std::make_unique<CharRunStream>(text, &is_alphanumeric);
}

}  // namespace korvane
