/*
 * Cuts a text at each separator and keeps only the non-empty pieces: "a::b:" at ':' gives "a" and
 * "b", an empty text nothing.
 */
#include "src/platform/split.h"

namespace quelto::platform {

std::vector<std::string> split_nonempty(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace quelto::platform
