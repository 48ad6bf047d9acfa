#include "calculator/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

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

bool equals_ignore_case(std::string_view a, std::string_view b) { return to_lower(a) == to_lower(b); }

}  // namespace tallivore
