// Base64 in the standard alphabet with '=' padding (RFC 4648).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::common {

std::string base64_encode(std::span<const uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Nothing when the text is not canonical padded Base64.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace quelto::common
