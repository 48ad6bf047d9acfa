/*
 * Maps byte offsets of a line to character indexes and keeps the span list in those characters.
 * The constructor builds the map that both adding methods read through `to_char`. `add_span` gives
 * way to spans already there, while `add_token_span` replaces them and leaves the covered union to
 * be rebuilt by the next `add_span`.
 */
#include "calculator/tokenizer/highlight_spans.h"

#include <algorithm>

#include "calculator/tokenizer/tools/utf8_chars.h"
#include "common/log.h"

namespace tallivore {

HighlightSpanList::HighlightSpanList(std::string_view line) {
  char_map_.reserve(std::max<size_t>(64, line.size()));
  size_t at = 0;
  while (at < line.size()) {
    const size_t next = next_char_start(line, at);
    // Each byte of a character gets that character's index: "a€b" maps to 0,1,1,1,2, so the bytes
    // 1 to 4 become the characters 1 to 2.
    char_map_.insert(char_map_.end(), next - at, char_count_);
    ++char_count_;
    at = next;
  }
}

size_t HighlightSpanList::to_char(size_t byte) const {
  if (byte < char_map_.size()) return char_map_[byte];
  if (byte == char_map_.size()) return char_count_;
  quelto::log::error("tallivore::token::ui_token", "{} not found in char map list, returned 0", byte);
  return 0;
}

void HighlightSpanList::add_span(const std::optional<RegexGroup>& match, SpanKind kind) {
  if (!match || match->start >= match->end) return;
  const size_t start = to_char(match->start);
  const size_t end = to_char(match->end);
  // Rebuilding here rather than at each replacement lets several replacements in a row cost one
  // rebuild.
  if (covered_stale_) {
    covered_.clear();
    for (const HighlightSpan& span : spans_) covered_.add(span.start, span.end);
    covered_stale_ = false;
  }
  // Spans may nest, so lying inside some span is lying inside their union.
  if (covered_.overlaps_an_end(start, end)) return;
  spans_.push_back({start, end, static_cast<uint8_t>(kind)});
  covered_.add(start, end);
}

void HighlightSpanList::add_token_span(size_t start, size_t end, SpanKind kind) {
  const size_t from = to_char(start);
  const size_t to = to_char(end);
  const auto first = std::find_if(spans_.begin(), spans_.end(), [&](const HighlightSpan& s) { return s.start == from; });
  const auto last = std::find_if(spans_.begin(), spans_.end(), [&](const HighlightSpan& s) { return s.end == to; });
  if (first == spans_.end() || last == spans_.end()) return;
  // A last span more than one place before the first would leave spans
  // between them unaccounted for; that request is refused like the others.
  if (last + 1 < first) return;
  // With spans 0-1 and 2-4, a request for 0-4 erases both and puts one span in their place. When
  // `last` sits just before `first`, nothing is erased and the new span goes in ahead of `first`.
  const auto at = last < first ? first : spans_.erase(first, last + 1);
  covered_stale_ = true;
  spans_.insert(at, HighlightSpan{from, to, static_cast<uint8_t>(kind)});
}

void HighlightSpanList::sort() {
  std::stable_sort(spans_.begin(), spans_.end(),
                   [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });
}

}  // namespace tallivore
