// Filling the placeholders of configuration templates ("{value}",
// "{day}"): every occurrence is replaced, and replaced text is never
// searched again.
#pragma once

#include <string>
#include <string_view>

namespace tallivore {

inline void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

inline std::string replaced_all(std::string text, std::string_view placeholder, std::string_view value) {
  replace_all(text, placeholder, value);
  return text;
}

}  // namespace tallivore
