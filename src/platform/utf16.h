// UTF-8 and UTF-16 (little-endian bytes) as the Windows stand-ins exchange
// them, and the letter-case folding that Windows applies to registry names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::platform {

// UTF-16 code units of a UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Code units read from little-endian bytes; an odd last byte is ignored.
std::u16string utf16_from_le_bytes(const std::vector<uint8_t>& bytes);
void append_utf16_le(std::vector<uint8_t>& out, std::u16string_view units);

// The text with its letter case folded, so that two names that differ only
// in case give the same key.
std::string fold_case(std::string_view text);

}  // namespace quelto::platform
