/*
 * Sorts a target by how it begins: text without a scheme is returned unchanged as a path, a
 * "file:" address is taken apart and percent-decoded, and any other scheme is refused. The address
 * is split while still encoded and decoded last, so an encoded "?" or "#" stays part of the path.
 * NUL is looked for both in the raw target and after decoding, since "%00" only becomes a NUL byte
 * there.
 */
#include "src/platform/open_target.h"

#include <cctype>

namespace quelto::platform {
namespace {

// The scheme of an address ("http" of "http://h/"), or nothing when the text
// does not start like an address. The opener reads every such text as an
// address, so a local name must not look like one.
std::string_view scheme_of(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return {};
  for (size_t i = 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ':') return text.substr(0, i);
    // A slash ends the search too, so "notes/a:b" counts as a path while "notes:b" has the scheme
    // "notes".
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::string, std::string> decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%20b" the "%" is at 1 and 3 < 5, giving 2 * 16 +
    // 0 = 32, a space. In "a%2" the index 3 is past the end, so `high` is -1 and `low` is never
    // read.
    const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low < 0) return std::unexpected(std::string("the file address is not well-formed"));
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::expected<std::string, std::string> path_of_file_address(std::string_view address) {
  std::string_view rest = address.substr(address.find(':') + 1);
  if (rest.find_first_of("?#") != std::string_view::npos)
    return std::unexpected(std::string("a file address with a query or fragment cannot be opened"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !same_ascii(host, "localhost"))
      return std::unexpected("a file on another host cannot be opened: " + std::string(host));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::unexpected(std::string("the file address names no absolute path"));
  auto path = decoded(rest);
  if (path && path->find('\0') != std::string::npos)
    return std::unexpected(std::string("the path contains a NUL character"));
  return path;
}

}  // namespace

std::expected<std::string, std::string> local_open_target(std::string_view target) {
  if (target.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the path contains a NUL character"));
  if (target.empty()) return std::unexpected(std::string("no file or folder was named"));
  const std::string_view scheme = scheme_of(target);
  if (scheme.empty()) return std::string(target);
  if (same_ascii(scheme, "file")) return path_of_file_address(target);
  return std::unexpected("only a file or folder can be opened, not an address (" + std::string(scheme) + ":)");
}

}  // namespace quelto::platform
