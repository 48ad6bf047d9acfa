/*
 * Converts text through ICU's UnicodeString, and code units to and from bytes by shifts, low byte
 * first whatever the machine's own byte order.
 */
#include "src/platform/utf16.h"

#include <unicode/unistr.h>

namespace quelto::platform {

std::u16string utf8_to_utf16(std::string_view text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

std::string utf16_to_utf8(std::u16string_view units) {
  const icu::UnicodeString s(units.data(), static_cast<int32_t>(units.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::u16string utf16_from_le_bytes(const std::vector<uint8_t>& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Testing i + 1 keeps the read of the second byte in range: three bytes give one unit, and none
  // or one give nothing.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return units;
}

void append_utf16_le(std::vector<uint8_t>& out, std::u16string_view units) {
  for (const char16_t unit : units) {
    out.push_back(static_cast<uint8_t>(unit & 0xff));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// Full case folding can change the length ("ß" becomes "ss"), so the result serves for comparing,
// not for display.
std::string fold_case(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  s.foldCase().toUTF8String(out);
  return out;
}

}  // namespace quelto::platform
