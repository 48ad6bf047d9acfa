/*
 * Compiles patterns with PCRE2 and searches UTF-8 text with them. Regex::compile adapts the
 * pattern and puts the compiled code in a shared RegexCode, which later searches and name lookups
 * read. captures and captures_all check the text, then call search(), which gives two byte offsets
 * per group; RegexCaptures turns such a pair into a group by number or by name. Invalid text, no
 * match and an abandoned search all end as no further result, not as an error.
 */
#include "calculator/regex.h"

// Must stand before the include: pcre2.h uses it to map names such as pcre2_match to their 8-bit
// versions, whose offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "common/json/reader.h"

namespace tallivore {
namespace detail {

struct RegexCode {
  pcre2_code* code = nullptr;
  ~RegexCode() { pcre2_code_free(code); }
};

}  // namespace detail

namespace {

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The configuration names the currency-symbol class by its long name, which
// the engine only knows by its short one.
std::string with_short_property_names(std::string_view pattern) {
  constexpr std::string_view kLong = "{Currency_Symbol}";
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    out += pattern[i];
    // Escapes are copied in pairs, so in "\\p{Currency_Symbol}" the second backslash belongs to
    // the first and the text stays as it is, while "\p{Currency_Symbol}" becomes "\p{Sc}".
    if (pattern[i] != '\\' || i + 1 >= pattern.size()) continue;
    const char escaped = pattern[++i];
    out += escaped;
    if ((escaped == 'p' || escaped == 'P') && pattern.substr(i + 1).starts_with(kLong)) {
      out += "{Sc}";
      i += kLong.size();
    }
  }
  return out;
}

size_t next_char_boundary(std::string_view text, size_t pos) {
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// One search from `from`; `data` is reused between searches of one text.
std::optional<std::vector<size_t>> search(const pcre2_code* code, pcre2_match_data* data,
                                          std::string_view text, size_t from) {
  // The whole text is passed with a start offset, not a cut-off tail, so "\b" and lookbehinds
  // still see what precedes `from`. With the UTF check off, the callers must ensure valid UTF-8
  // and a `from` on a character boundary.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             PCRE2_NO_UTF_CHECK, data, nullptr);
  if (rc <= 0) return std::nullopt;  // no match, or the search gave up
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const uint32_t pairs = pcre2_get_ovector_count(data);
  std::vector<size_t> offsets(size_t{pairs} * 2, std::string_view::npos);
  // rc is one more than the highest group that matched; groups beyond it, and unset ones below it,
  // keep npos.
  for (uint32_t i = 0; i < pairs && i < static_cast<uint32_t>(rc); ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    offsets[2 * i] = ovector[2 * i];
    offsets[2 * i + 1] = ovector[2 * i + 1];
  }
  return offsets;
}

}  // namespace

std::optional<RegexGroup> RegexCaptures::group(size_t index) const {
  if (2 * index + 1 >= offsets_.size()) return std::nullopt;
  const size_t start = offsets_[2 * index];
  const size_t end = offsets_[2 * index + 1];
  // A group that took no part in the match is absent, while one that matched empty text is
  // returned with start equal to end.
  if (start == std::string_view::npos || end < start) return std::nullopt;
  return RegexGroup{start, end, text_.substr(start, end - start)};
}

std::optional<RegexGroup> RegexCaptures::named(std::string_view name) const {
  // PCRE2 wants a null-terminated name, which a string_view does not promise.
  const std::string key(name);
  const int number = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (number < 0) return std::nullopt;
  return group(static_cast<size_t>(number));
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  const std::string source = with_short_property_names(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    // The offset counts in the rewritten pattern, which is 13 bytes shorter for each currency
    // class replaced before it.
    return std::unexpected(fmt::format("{} at offset {}", reinterpret_cast<const char*>(message), offset));
  }
  // Without a JIT the interpreter serves; the result is the same.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto owned = std::make_shared<detail::RegexCode>();
  owned->code = code;
  return Regex(std::string(pattern), std::move(owned));
}

std::optional<RegexCaptures> Regex::captures(std::string_view text) const {
  if (!quelto::json::is_valid_utf8(text)) return std::nullopt;
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  auto offsets = search(code_->code, data.get(), text, 0);
  if (!offsets) return std::nullopt;
  return RegexCaptures(code_, text, std::move(*offsets));
}

std::vector<RegexCaptures> Regex::captures_all(std::string_view text) const {
  std::vector<RegexCaptures> out;
  if (!quelto::json::is_valid_utf8(text)) return out;
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  std::optional<size_t> last_end;
  size_t pos = 0;
  while (pos <= text.size()) {
    auto offsets = search(code_->code, data.get(), text, pos);
    if (!offsets) break;
    const size_t start = (*offsets)[0];
    const size_t end = (*offsets)[1];
    // An empty match where the last match ended is dropped and the search moves on one character,
    // or it would repeat forever. With "a*" on "baa" this gives an empty match at 0 and then 1 to
    // 3; the empty one at 3 is dropped and ends the loop.
    if (start == end && last_end == end) {
      if (pos >= text.size()) break;
      pos = next_char_boundary(text, pos);
      continue;
    }
    last_end = end;
    pos = end;
    out.push_back(RegexCaptures(code_, text, std::move(*offsets)));
  }
  return out;
}

}  // namespace tallivore
