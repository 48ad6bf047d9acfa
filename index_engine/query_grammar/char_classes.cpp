/*
 * Classifies single code points, answering those below 0x80 by plain comparisons and leaving the
 * other letters, numbers and spaces to ICU. The word classes exclude whitespace and a listed set;
 * the field classes build on the letter and number tests.
 */
#include "index_engine/query_grammar/char_classes.h"

#include <unicode/uchar.h>

#include <string_view>

namespace korvane::query_chars {
namespace {

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_number(char32_t c) {
  if (c < 0x80) return is_digit(c);
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

}  // namespace

bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_word_start(char32_t c) { return !is_whitespace(c) && !is_one_of(c, U"\"()-:[]^`{}"); }

// Unlike at the start, `-` and the backtick are allowed here: `a-b` is one word, but `-a` cannot
// begin one.
bool is_word_char(char32_t c) { return !is_whitespace(c) && !is_one_of(c, U"\"():[]^{}"); }

bool is_field_start(char32_t c) { return is_letter(c) || c == U'_'; }

bool is_field_char(char32_t c) { return is_letter(c) || is_number(c) || c == U'_' || c == U'-'; }

}  // namespace korvane::query_chars
