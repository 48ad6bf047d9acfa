// Walking the characters of UTF-8 text. Malformed bytes count as one
// character each, so any byte string can be walked to its end.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallivore {

// The offset of the character after the one starting at `at`.
size_t next_char_start(std::string_view text, size_t at);

// The first character of a text; 0 for an empty text, the byte itself for a
// malformed sequence.
char32_t first_char(std::string_view text);

// The number of characters of a text.
size_t char_count(std::string_view text);

}  // namespace tallivore
