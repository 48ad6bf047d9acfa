// The texts that file and folder names and search keywords become before the
// index sees them: several forms joined by single blanks, which the index's
// analyser then cuts into terms. A name is findable by its words, its whole
// text, and, when Chinese, by its words in Simplified script and by the full
// pinyin and the pinyin initials of each word and each character. None of
// these functions fails on any text.
#pragma once

#include <string>
#include <string_view>

#include "src/files/word_segmenter.h"

namespace quelto::files {

// The word-split form and the whole text, both lower-cased, joined by a
// blank: "fooBar" gives "foo bar foobar".
std::string ascii_word_forms(std::string_view text);

// A search keyword prepared for the query parser. Separator characters
// ("-", "+", ",", ".", ":", "/", "\", "_") become blanks; ASCII text then
// gives its `ascii_word_forms`, other text is converted to Simplified script
// and gives its distinct words and the whole converted text.
std::string tokenize_text(const WordSegmenter& segmenter, std::string_view keyword);

// A file or folder name prepared for the index's name field. ASCII names give
// their `ascii_word_forms` unchanged; other names have "-" and "_" turned into
// blanks, are converted to Simplified script, and give the distinct forms:
// each word with its pinyin initials and full pinyin, each character's
// initial and reading, and the whole converted text. The order of the
// distinct forms is not part of the contract.
std::string name_index_text(const WordSegmenter& segmenter, std::string_view name);
// `name_index_text` into `out`, replacing what it held: a caller making many
// texts keeps one string's storage.
void name_index_text_into(const WordSegmenter& segmenter, std::string_view name, std::string& out);

}  // namespace quelto::files
