/*
 * Cuts names into words and changes their case, working on UTF-8 text throughout. One separator
 * rule is picked for the whole text, and the pieces are views into the caller's string, so that
 * string must outlive them. Case mapping builds new strings instead, since a mapped character may
 * take more or fewer bytes. Title-casing joins the two halves: it splits first, then maps each
 * piece.
 */
#include "src/files/word_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace quelto::files {
namespace {

enum class CaseClass { Lower, Upper, Other };

CaseClass case_class(UChar32 c) {
  // U8_NEXT gives a negative value for ill-formed bytes, so they act like a digit or mark and
  // never reach the property lookups.
  if (c < 0) return CaseClass::Other;  // a byte that is not UTF-8
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return CaseClass::Lower;
    if (c >= 'A' && c <= 'Z') return CaseClass::Upper;
    return CaseClass::Other;
  }
  if (u_hasBinaryProperty(c, UCHAR_LOWERCASE)) return CaseClass::Lower;
  if (u_hasBinaryProperty(c, UCHAR_UPPERCASE)) return CaseClass::Upper;
  return CaseClass::Other;
}

// With "report2023.txt" the step from "t" to "2" starts a word, but "." to "t" does not, which
// gives "report" and "2023.txt".
bool starts_word(CaseClass before, CaseClass current) {
  if (before == CaseClass::Lower) return current != CaseClass::Lower;
  return before == CaseClass::Other && current == CaseClass::Upper;
}

void split_at_case_changes(std::string_view text, std::vector<std::string_view>& words) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  size_t word_start = 0;
  CaseClass before = CaseClass::Other;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    CaseClass current = case_class(c);
    // `before` begins as Other, so without the test on `start` a leading capital would push an
    // empty word.
    if (start > 0 && starts_word(before, current)) {
      words.push_back(text.substr(word_start, static_cast<size_t>(start) - word_start));
      word_start = static_cast<size_t>(start);
    }
    before = current;
  }
  // The last word has no change after it to close it; empty text gives no words at all.
  if (!text.empty()) words.push_back(text.substr(word_start));
}

// Empty pieces are kept: "a__b" gives "a", "" and "b".
void split_at(std::string_view text, char separator, std::vector<std::string_view>& words) {
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    words.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void split_at_white_space(std::string_view text, std::vector<std::string_view>& words) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
}

enum class Case { Lower, Upper };

// Full, language-neutral case mapping; ASCII text takes the short road.
std::string map_case(std::string_view text, Case to) {
  if (is_ascii(text)) {
    std::string out(text);
    char from_first = to == Case::Lower ? 'A' : 'a';
    char to_first = to == Case::Lower ? 'a' : 'A';
    for (char& c : out) {
      if (c >= from_first && c <= from_first + 25) c = static_cast<char>(c - from_first + to_first);
    }
    return out;
  }
  // Full mapping can change the length ("ß" becomes "SS"), so this cannot be done in place. The
  // root locale keeps the result independent of the user's language.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (to == Case::Lower) {
    unicode.toLower(icu::Locale::getRoot());
  } else {
    unicode.toUpper(icu::Locale::getRoot());
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string title_case(std::string_view word) {
  if (word.empty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  int32_t first_end = 0;
  UChar32 c;
  // Finds where the first character ends, so that a multi-byte one is not cut in two: "éCOLE"
  // becomes "École".
  U8_NEXT(bytes, first_end, static_cast<int32_t>(word.size()), c);
  return map_case(word.substr(0, static_cast<size_t>(first_end)), Case::Upper) +
         map_case(word.substr(static_cast<size_t>(first_end)), Case::Lower);
}

}  // namespace

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string to_lower(std::string_view text) { return map_case(text, Case::Lower); }

void split_words_into(std::string_view text, std::vector<std::string_view>& words) {
  words.clear();
  // The order decides mixed text: "a_b c" is cut only at the blank, into "a_b" and "c".
  if (text.find(' ') != std::string_view::npos) return split_at_white_space(text, words);
  if (text.find('_') != std::string_view::npos) return split_at(text, '_', words);
  if (text.find('-') != std::string_view::npos) return split_at(text, '-', words);
  split_at_case_changes(text, words);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  split_words_into(text, words);
  return words;
}

std::string title_case_words(std::string_view text) {
  std::string out;
  bool first = true;
  for (std::string_view word : split_words(text)) {
    // Testing `out` for emptiness would not do, as the first word may be empty: "_a" gives " A".
    if (!first) out.push_back(' ');
    first = false;
    out += title_case(word);
  }
  return out;
}

}  // namespace quelto::files
