#include "src/files/exclusions.h"

#include <algorithm>

#include "src/files/file_utils.h"

namespace quelto::files {
namespace {

bool starts_with_any(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return text.starts_with(p); });
}

}  // namespace

bool excludes_below(std::string_view path, const std::vector<std::string>& exclude) {
  return !exclude.empty() && starts_with_any(normalize_path(path), exclude);
}

bool excludes_entry(std::string_view path, const std::vector<std::string>& exclude) {
  if (exclude.empty()) return false;
  const std::string normalised = normalize_path(path);
  const size_t separator = normalised.rfind('/');
  // The text of every folder further up starts the text of the one right
  // above the path: when one of them is excluded, so is that one.
  return separator != std::string::npos &&
         starts_with_any(std::string_view(normalised).substr(0, separator), exclude);
}

}  // namespace quelto::files
