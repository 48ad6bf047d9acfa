// The word-case splitter: cuts a name or keyword into words by the one rule
// that fits the whole text, and the Unicode case mappings that go with it.
//   - text with a blank: split at runs of ASCII white space, empty pieces dropped;
//   - else text with "_": split at every "_";
//   - else text with "-": split at every "-";
//   - else split at case changes: a word starts at a character that follows a
//     lower-case letter and is not one itself, or that is an upper-case letter
//     following a character that is neither lower- nor upper-case. A run of
//     capitals stays one word with the lower-case letters after it
//     ("HTTPServer"); a digit or mark after a lower-case letter starts a word
//     ("report2023", ".txt").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelto::files {

std::vector<std::string_view> split_words(std::string_view text);
// `split_words` into `words`, which is emptied first: a caller splitting
// many texts keeps one list's storage.
void split_words_into(std::string_view text, std::vector<std::string_view>& words);

// The words joined by single blanks, each with its first character upper-
// cased and the rest lower-cased.
std::string title_case_words(std::string_view text);

// Full Unicode lower-casing (language-neutral).
std::string to_lower(std::string_view text);

bool is_ascii(std::string_view text);

}  // namespace quelto::files
