/*
 * Splits ASCII text cheaply and sends other text through script conversion and the segmenter.
 * ASCII text is split and lower-cased into one string, with no check for repeated forms. Other
 * text has its separators blanked, is converted to Simplified script and then cut, and a FormSet
 * gathers the results and drops repeats. Names also get pinyin forms; keywords do not, so a
 * keyword typed in pinyin matches through what was indexed for the name.
 */
#include "src/files/name_text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "src/files/chinese_script.h"
#include "src/files/pinyin.h"
#include "src/files/word_case.h"

namespace quelto::files {
namespace {

constexpr std::string_view kKeywordSeparators = "-+,.:/\\_";

// Distinct forms in the order first given, joined by single blanks. Names
// give a few dozen forms, so a linear search beats hashing each one.
class FormSet {
 public:
  // Spans hold offsets because appending may move the text's storage, which would leave views
  // dangling. Adding "ab", "c" and "ab" leaves "ab c" with spans {0, 2} and {3, 1}.
  void add(std::string_view form) {
    for (const Span& span : spans_) {
      if (std::string_view(text_).substr(span.start, span.length) == form) return;
    }
    if (!spans_.empty()) text_.push_back(' ');
    spans_.push_back({text_.size(), form.size()});
    text_.append(form);
  }
  // Call this last: the spans still describe the text that was moved out, so a later add() would
  // look up positions that are gone.
  std::string take() { return std::move(text_); }

 private:
  struct Span {
    size_t start;
    size_t length;
  };
  std::vector<Span> spans_;
  std::string text_;
};

template <class Visit>
void for_each_char(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves `i` forward even on ill-formed UTF-8 and then sets `c` negative, so bad bytes
    // are skipped and the loop still ends.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) visit(static_cast<char32_t>(c));
  }
}

std::string replace_chars(std::string_view text, std::string_view chars) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [&](char c) { return chars.find(c) != std::string_view::npos; }, ' ');
  return out;
}

// A word whose two characters read "zhong" and "wen" adds itself, "zw" and "zhongwen". Characters
// without a reading are passed over, so the pinyin of a mixed word covers only its Han characters.
void add_word_forms(const PinyinReader& pinyin, std::string_view word, FormSet& forms) {
  forms.add(word);
  std::string initials;
  std::string readings;
  for_each_char(word, [&](char32_t c) {
    std::string_view reading = pinyin.reading(c);
    if (reading.empty()) return;
    initials.push_back(reading.front());
    readings.append(reading);
  });
  if (!initials.empty()) forms.add(initials);
  if (!readings.empty()) forms.add(readings);
}

void append_ascii_lower(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// Every ASCII file name passes here: its text is built in `out` alone, with
// the words listed in a list each thread keeps. Title-casing a word and then
// lower-casing it leaves it lower-cased.
void ascii_word_forms_into(std::string_view text, std::string& out) {
  thread_local std::vector<std::string_view> words;
  split_words_into(text, words);
  // `text` must not view into `out`, which is emptied before the words are copied.
  out.clear();
  out.reserve(2 * text.size() + 8);
  bool first = true;
  for (std::string_view word : words) {
    if (!first) out.push_back(' ');
    first = false;
    append_ascii_lower(out, word);
  }
  out.push_back(' ');
  append_ascii_lower(out, text);
}

}  // namespace

std::string ascii_word_forms(std::string_view text) {
  if (!is_ascii(text)) return to_lower(title_case_words(text)) + " " + to_lower(text);
  std::string out;
  ascii_word_forms_into(text, out);
  return out;
}

std::string tokenize_text(const WordSegmenter& segmenter, std::string_view keyword) {
  std::string spaced = replace_chars(keyword, kKeywordSeparators);
  if (is_ascii(spaced)) return ascii_word_forms(spaced);
  std::string simplified = simplified_converter().convert(spaced);
  FormSet forms;
  for (std::string_view word : segmenter.cut(simplified)) forms.add(word);
  forms.add(simplified);
  return forms.take();
}

void name_index_text_into(const WordSegmenter& segmenter, std::string_view name, std::string& out) {
  if (is_ascii(name)) return ascii_word_forms_into(name, out);
  out = name_index_text(segmenter, name);
}

std::string name_index_text(const WordSegmenter& segmenter, std::string_view name) {
  if (is_ascii(name)) return ascii_word_forms(name);
  std::string simplified = simplified_converter().convert(replace_chars(name, "-_"));
  const PinyinReader& pinyin = pinyin_reader();
  FormSet forms;
  for (std::string_view word : segmenter.cut(simplified)) add_word_forms(pinyin, word, forms);
  // Single readings make a name findable by a character inside a longer word. A one-character word
  // has given the same forms already, and the set drops them.
  for_each_char(simplified, [&](char32_t c) {
    std::string_view reading = pinyin.reading(c);
    if (reading.empty()) return;
    forms.add(reading.substr(0, 1));
    forms.add(reading);
  });
  forms.add(simplified);
  return forms.take();
}

}  // namespace quelto::files
