#include "calculator/text_case.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "calculator/tokenizer/tools/utf8_chars.h"

namespace tallivore {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {  // the common case needs no conversion to UTF-16
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

// Rule and unit matching compares words many times per line; plain ASCII
// words are compared in place rather than through two lowered copies.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  return to_lower(a) == to_lower(b);
}

CaseCopy CaseCopy::lower(std::string_view text) { return CaseCopy(text, to_lower(text), to_lower); }
CaseCopy CaseCopy::upper(std::string_view text) { return CaseCopy(text, to_upper(text), to_upper); }

CaseCopy::CaseCopy(std::string_view text, std::string copy, std::string (*change)(std::string_view))
    : text_(std::move(copy)), original_size_(text.size()) {
  if (is_ascii(text)) return;  // ASCII letters keep their length
  std::vector<size_t> starts;
  std::vector<size_t> ends;
  starts.reserve(text_.size());
  ends.reserve(text_.size());
  bool shifted = false;
  for (size_t at = 0; at < text.size();) {
    const size_t next = next_char_start(text, at);
    const size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : change(text.substr(at, next - at)).size();
    shifted = shifted || length != next - at;
    starts.insert(starts.end(), length, at);
    ends.insert(ends.end(), length, next);
    at = next;
  }
  // The copy is changed as a whole, where case may depend on the letters
  // around (a final sigma). Should the characters' lengths not add up to the
  // copy's, there is no way back, and the copy's offsets are used as they
  // are, within the text.
  if (!shifted || starts.size() != text_.size()) return;
  starts_ = std::move(starts);
  ends_ = std::move(ends);
}

size_t CaseCopy::original_start(size_t at) const {
  if (starts_.empty()) return std::min(at, original_size_);
  return at < starts_.size() ? starts_[at] : original_size_;
}

size_t CaseCopy::original_end(size_t at) const {
  if (starts_.empty()) return std::min(at, original_size_);
  if (at >= starts_.size()) return original_size_;
  if (at > 0 && starts_[at - 1] == starts_[at]) return ends_[at];
  return starts_[at];
}

}  // namespace tallivore
