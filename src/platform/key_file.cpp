/*
 * Parses key files in one pass over the lines, each entry going to the group opened last. Values
 * stay raw in the groups; callers pick a group, read a key and then apply unescape_string or
 * split_list where the value's type calls for it.
 */
#include "src/platform/key_file.h"

namespace quelto::platform {
namespace {

// "\r" is cut at the end only, which makes files with Windows line ends read the same.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> KeyFileGroup::get(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<KeyFileGroup> parse_key_file(std::string_view text) {
  std::vector<KeyFileGroup> groups;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    // Steps past the line break; for a last line without one this lies beyond the text and ends
    // the loop.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // A lone "[" fails the second test, so the line has at least two characters and the length
    // below cannot wrap around.
    if (line.front() == '[' && line.back() == ']') {
      groups.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    // Only the first "=" separates: "Exec=env A=1 prog" has the value "env A=1 prog".
    const size_t equals = line.find('=');
    if (groups.empty() || equals == std::string_view::npos || equals == 0) continue;
    groups.back().entries.emplace_back(std::string(trim(line.substr(0, equals))),
                                       std::string(trim(line.substr(equals + 1))));
  }
  return groups;
}

// The pointer refers into `groups`, so the vector must stay alive and unchanged while it is used.
const KeyFileGroup* find_group(const std::vector<KeyFileGroup>& groups, std::string_view name) {
  for (const KeyFileGroup& group : groups)
    if (group.name == name) return &group;
  return nullptr;
}

std::string unescape_string(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // Only the escape of ";" is undone here; other pairs are copied whole for unescape_string.
      // Taking pairs together matters: in `a\\;b` the second backslash is used up, so the ";"
      // splits the list.
      if (value[i + 1] != ';') item += '\\';
      item += value[++i];
    } else if (value[i] == ';') {
      items.push_back(unescape_string(item));
      item.clear();
    } else {
      item += value[i];
    }
  }
  // "a;b;" gives two items, but an empty one in the middle stays: "a;;b" gives three.
  if (!item.empty()) items.push_back(unescape_string(item));
  return items;
}

bool is_true(const std::optional<std::string>& value) { return value && *value == "true"; }

}  // namespace quelto::platform
