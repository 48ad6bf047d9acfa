/*
 * Converts between UTF-8 text or numbers and the raw little-endian bytes of a registry value. The
 * three builders set the type along with the data, and value_text uses that type to decide how to
 * read the bytes back.
 */
#include "src/platform/registry.h"

#include "src/platform/utf16.h"

namespace quelto::platform {

RegistryValue string_value(std::string_view text) {
  RegistryValue value{.type = kRegString, .data = {}};
  append_utf16_le(value.data, utf8_to_utf16(text));
  // The length is given because a bare u"\0" would be taken as empty text.
  append_utf16_le(value.data, std::u16string_view(u"\0", 1));
  return value;
}

RegistryValue dword_value(uint32_t number) {
  RegistryValue value{.type = kRegDword, .data = {}};
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<uint8_t>(number >> shift));
  return value;
}

RegistryValue multi_string_value(const std::vector<std::string>& texts) {
  RegistryValue value{.type = kRegMultiString, .data = {}};
  for (const std::string& text : texts) {
    append_utf16_le(value.data, utf8_to_utf16(text));
    append_utf16_le(value.data, std::u16string_view(u"\0", 1));
  }
  // Ends the list: "a" and "b" become a, NUL, b, NUL, NUL.
  append_utf16_le(value.data, std::u16string_view(u"\0", 1));
  return value;
}

WinResult<std::string> value_text(const RegistryValue& value) {
  if (value.type != kRegString && value.type != kRegExpandString && value.type != kRegMultiString)
    return std::unexpected(WinError(WinErrorCode::BadFileType));
  // Trailing NULs go first, so only those between texts become line feeds: the list above reads
  // "a\nb".
  std::u16string units = utf16_from_le_bytes(value.data);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (value.type == kRegMultiString)
    for (char16_t& unit : units)
      if (unit == u'\0') unit = u'\n';
  return utf16_to_utf8(units);
}

}  // namespace quelto::platform
