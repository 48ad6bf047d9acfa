// Reading the INI-like key files of the desktop (desktop entries, icon
// theme indexes, toolkit settings): groups in "[...]" headers, "key=value"
// lines (blanks around "=" ignored), "#" comment lines and blank lines.
// Values are returned as written; the escapes of string values are undone
// by `unescape_string`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelto::platform {

struct KeyFileGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // in file order

  // The first value of `key`, or nothing.
  std::optional<std::string> get(std::string_view key) const;
};

// The groups in file order. Lines before the first group and lines that are
// neither a group, an entry, a comment nor blank are passed over.
std::vector<KeyFileGroup> parse_key_file(std::string_view text);

// The first group named `name`.
const KeyFileGroup* find_group(const std::vector<KeyFileGroup>& groups, std::string_view name);

// "\s", "\n", "\t", "\r" and "\\" undone; any other backslash stays.
std::string unescape_string(std::string_view value);

// A list value split at unescaped ";" (an escaped "\;" stays in its item),
// items unescaped, a trailing empty item dropped.
std::vector<std::string> split_list(std::string_view value);

// "true" is true; anything else is false.
bool is_true(const std::optional<std::string>& value);

}  // namespace quelto::platform
