// The calculator's regular expressions: the configuration's patterns are
// compiled once and then searched many times. Patterns are Unicode-aware
// (letters, digits and word boundaries of every script), case-sensitive,
// and may name their groups as (?P<name>...). Positions are byte offsets
// into the UTF-8 text that was searched.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallivore {

namespace detail {
struct RegexCode;
}

// One stretch of the searched text.
struct RegexGroup {
  size_t start = 0;
  size_t end = 0;
  std::string_view text;  // points into the searched text
};

// The groups of one match. Group 0 is the whole match; a group that took no
// part in the match is absent. The groups point into the searched text,
// which must outlive them.
class RegexCaptures {
 public:
  RegexGroup whole() const { return *group(0); }
  std::optional<RegexGroup> group(size_t index) const;
  std::optional<RegexGroup> named(std::string_view name) const;

 private:
  friend class Regex;
  RegexCaptures(std::shared_ptr<const detail::RegexCode> code, std::string_view text,
                std::vector<size_t> offsets)
      : code_(std::move(code)), text_(text), offsets_(std::move(offsets)) {}

  std::shared_ptr<const detail::RegexCode> code_;
  std::string_view text_;
  std::vector<size_t> offsets_;  // start, end per group; unset groups hold npos
};

class Regex {
 public:
  // The compiled pattern, or the engine's error text with the offset where
  // compiling failed.
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  const std::string& pattern() const { return pattern_; }

  // The leftmost match, or none. Text that is not valid UTF-8 never matches.
  std::optional<RegexCaptures> captures(std::string_view text) const;

  // Every match from left to right; matches never overlap, and an empty
  // match right where the previous match ended is skipped.
  std::vector<RegexCaptures> captures_all(std::string_view text) const;

  bool is_match(std::string_view text) const { return captures(text).has_value(); }

 private:
  Regex(std::string pattern, std::shared_ptr<const detail::RegexCode> code)
      : pattern_(std::move(pattern)), code_(std::move(code)) {}

  std::string pattern_;
  std::shared_ptr<const detail::RegexCode> code_;  // shared by copies; read-only once compiled
};

}  // namespace tallivore
