// The character classes of the query language, over Unicode scalar values.
// Letters and numbers above U+007F follow the Unicode character database
// (Alphabetic; general categories Nd, Nl, No); everything else is listed.
#pragma once

namespace korvane::query_chars {

// Unicode White_Space.
bool is_whitespace(char32_t c);
// Not whitespace and none of " ( ) - : [ ] ^ ` { }.
bool is_word_start(char32_t c);
// Not whitespace and none of " ( ) : [ ] ^ { }.
bool is_word_char(char32_t c);
// A letter or "_".
bool is_field_start(char32_t c);
// A letter, a number, "_" or "-".
bool is_field_char(char32_t c);
// The ASCII digits only.
constexpr bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace korvane::query_chars
