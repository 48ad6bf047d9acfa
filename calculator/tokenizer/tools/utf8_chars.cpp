/*
 * Walks UTF-8 text one character at a time, with next_char_start deciding where each ends. A
 * malformed or cut-off sequence counts as single bytes, so a walk moves forward on any input.
 */
#include "calculator/tokenizer/tools/utf8_chars.h"

namespace tallivore {
namespace {

// The length a lead byte announces; 1 for a continuation or invalid byte.
size_t sequence_length(unsigned char lead) {
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// `at` must lie inside the text, as its byte is read unchecked.
size_t next_char_start(std::string_view text, size_t at) {
  const size_t length = sequence_length(static_cast<unsigned char>(text[at]));
  if (at + length > text.size()) return at + 1;
  for (size_t i = 1; i < length; ++i)
    if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return at + 1;
  return at + length;
}

char32_t first_char(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = next_char_start(text, 0);
  // A stray byte is returned as its own value, like ASCII.
  if (length == 1) return lead;
  // Indexed by sequence length. For E2 82 AC the bits 2, 2 and 2C join to U+20AC.
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = lead & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at = next_char_start(text, at)) ++count;
  return count;
}

}  // namespace tallivore
