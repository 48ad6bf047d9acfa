// The highlight spans of one line: which stretches of the line are numbers,
// currencies, units, clock times, operators, comments, variables and month
// names. Spans are kept in characters while the tokenizer works in bytes,
// so the list carries a map from each byte of the line to its character.
// Spans never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "calculator/regex.h"
#include "calculator/tokenizer/tools/covered_ranges.h"

namespace tallivore {

// What a highlighted range is.
enum class SpanKind : uint8_t {
  Text = 0,           // a word that is neither a constant nor a currency
  Number = 1,         // the digits of a number, price or percentage
  Currency = 2,       // a currency or a zone name
  Unit = 3,           // a notation letter, a percent sign, a unit word
  Clock = 4,          // a clock time, a date or time word
  Operator = 5,
  Comment = 6,
  VariableName = 7,   // the name of the variable being defined
  VariableUse = 8,
  Month = 9,
};

struct HighlightSpan {
  size_t start = 0;  // character index
  size_t end = 0;    // character index just past the range
  uint8_t kind = 0;

  bool operator==(const HighlightSpan&) const = default;
};

class HighlightSpanList {
 public:
  explicit HighlightSpanList(std::string_view line);

  // A span over a match of the line (byte offsets); nothing when the match
  // is absent or empty, or when either end falls inside an existing span.
  void add_span(const std::optional<RegexGroup>& match, SpanKind kind);

  // One span over a token range (byte offsets) in place of the spans from
  // the first one starting at `start` through the first one ending at `end`.
  // Nothing changes when no span starts or ends there.
  void add_token_span(size_t start, size_t end, SpanKind kind);

  // Orders the spans by their start, keeping the order of equal starts.
  void sort();

  const std::vector<HighlightSpan>& spans() const { return spans_; }
  // The character of each byte of the line.
  const std::vector<size_t>& char_map() const { return char_map_; }

 private:
  size_t to_char(size_t byte) const;

  std::vector<HighlightSpan> spans_;
  // The union of the spans, for the overlap check of `add_span`; built again
  // from the list after `add_token_span` has replaced spans.
  CoveredRanges covered_;
  bool covered_stale_ = false;
  std::vector<size_t> char_map_;
  size_t char_count_ = 0;
};

}  // namespace tallivore
