#include "index_engine/tokenizer/char_run_stream.h"

#include <unicode/utf8.h>

namespace korvane {

CharRunStream::CharRunStream(std::string_view text, TokenCharTest is_token_char)
    : text_(text), is_token_char_(is_token_char), token_(Token::for_stream()) {}

int32_t CharRunStream::read_char(size_t& after) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  const auto first = bytes[cursor_];
  if (first < 0x80) {
    after = cursor_ + 1;
    return first;
  }
  // ICU's macro works on int32_t offsets; texts beyond 2 GiB are not analysed.
  int32_t i = static_cast<int32_t>(cursor_);
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(text_.size()), c);
  after = static_cast<size_t>(i);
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
