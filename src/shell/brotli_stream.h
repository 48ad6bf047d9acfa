// Decompression of one complete Brotli stream held in memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quelto::shell {

// The decompressed bytes, or an error text when the stream is damaged or
// ends early.
std::expected<std::string, std::string> brotli_decompress(std::string_view stream);

}  // namespace quelto::shell
