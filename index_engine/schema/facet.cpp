#include "index_engine/schema/facet.h"

namespace korvane {

std::string FacetParseError::display() const { return "Failed to parse the facet string: '" + text + "'"; }

std::expected<Facet, FacetParseError> Facet::from_text(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::unexpected(FacetParseError{std::string(text)});
  std::string encoded;
  encoded.reserve(text.size());
  // The byte scan is safe on UTF-8: '/' and '\' never occur inside a
  // multi-byte sequence, and an escaped character's bytes are copied as the
  // start of the next stretch.
  size_t stretch_start = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      encoded.append(text.substr(stretch_start, i - stretch_start));
      stretch_start = i + 1;
      ++i;  // the escaped character is taken literally
    } else if (c == '/') {
      encoded.append(text.substr(stretch_start, i - stretch_start));
      encoded.push_back('\0');
      stretch_start = i + 1;
    }
  }
  if (stretch_start < text.size()) encoded.append(text.substr(stretch_start));
  return Facet(std::move(encoded));
}

std::string Facet::to_string() const {
  std::string out;
  out.reserve(encoded_.size() + 1);
  out.push_back('/');
  for (const char c : encoded_) {
    if (c == '\0') {
      out.push_back('/');
      continue;
    }
    if (c == '/' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace korvane
