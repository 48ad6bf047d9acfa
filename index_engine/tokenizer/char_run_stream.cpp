/*
 * Scans UTF-8 text once from left to right, one code point at a time, and copies each accepted run
 * into a single reused token. A call to advance first skips rejected characters, then reads to the
 * next rejected one or to the end. The text is only borrowed and must outlive the stream.
 */
#include "index_engine/tokenizer/char_run_stream.h"

#include <algorithm>

#include <unicode/utf8.h>

namespace korvane {

CharRunStream::CharRunStream(std::string_view text, TokenCharTest is_token_char)
    : text_(text), is_token_char_(is_token_char), token_(Token::for_stream()) {}

int32_t CharRunStream::read_char(size_t& after) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data()) + cursor_;
  if (bytes[0] < 0x80) {
    after = cursor_ + 1;
    return bytes[0];
  }
  // A window of at most one sequence keeps ICU's 32-bit offsets small
  // whatever the text's length.
  const auto window = static_cast<int32_t>(std::min<size_t>(text_.size() - cursor_, 4));
  int32_t i = 0;
  UChar32 c;
  // Yields a negative value for ill-formed bytes but still moves i forward, so the scan cannot
  // stall.
  U8_NEXT(bytes, i, window, c);
  after = cursor_ + static_cast<size_t>(i);
  return c;
}

bool CharRunStream::advance() {
  token_.text.clear();
  token_.position += 1;  // wraps from the initial largest value to 0
  size_t after = 0;
  while (true) {
    if (cursor_ >= text_.size()) return false;
    const int32_t c = read_char(after);
    if (is_token_char_(c)) break;
    cursor_ = after;
  }
  token_.offset_from = cursor_;
  cursor_ = after;
  // Assumes the run reaches the end of the text; a rejected character corrects it. For "ab c" the
  // first run gets offset_to 2 and leaves cursor_ at 3.
  token_.offset_to = text_.size();
  while (cursor_ < text_.size()) {
    const size_t start = cursor_;
    const int32_t c = read_char(after);
    cursor_ = after;
    if (!is_token_char_(c)) {
      token_.offset_to = start;
      break;
    }
  }
  token_.text.append(text_.substr(token_.offset_from, token_.offset_to - token_.offset_from));
  return true;
}

}  // namespace korvane
