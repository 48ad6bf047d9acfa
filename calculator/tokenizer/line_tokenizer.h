// The line tokenizer: turns one line of calculator text into the token
// values the expression parser reads. Stages run in a fixed order: month
// names, the regex token parsers, aliases, variable uses, units and rules,
// then the values are generated, cleaned of stray words and completed with
// missing operators.
//
// Tokens never overlap: `add_token` refuses a range whose start or end falls
// inside an earlier token, so the parsers, running in their fixed order,
// claim text first come first served. Token positions are byte offsets into
// the line; highlight spans are in characters.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/tokenizer/highlight_spans.h"
#include "calculator/tokenizer/tools/covered_ranges.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;
struct CalcSession;

class LineTokenizer {
 public:
  // A tokenizer for the session's current line, in the session's language.
  LineTokenizer(const CalcEngine& engine, CalcSession& session);

  // The full pipeline; true when at least one token was found and the
  // work stayed within its allowance.
  bool tokenize();
  // The pipeline of a single formula: regex parsers, aliases and values
  // only (no month names, variables, units, rules or added operators).
  bool tokenize_reduced();

  // Appends an Active token unless its range overlaps an earlier token's.
  // A token without a value only reserves its range (white space, comments).
  bool add_token(size_t start, size_t end, std::optional<TokenValue> value, std::string text);

  // Drops the tokens without a value and orders the rest by start, keeping
  // the order of equal starts.
  void drop_valueless_and_sort();

  const CalcEngine& engine;
  CalcSession& session;
  std::string line;
  std::vector<char32_t> chars;
  size_t char_count = 0;
  std::string language;
  HighlightSpanList spans;
  std::vector<TokenInfoRef> token_infos;   // every token found, Active or Removed
  std::vector<TokenValueRef> token_values;  // what the parser reads

  // The work of the stages whose cost grows faster than the line: the unit
  // and rule stages look through the line for a pattern on every pass, and
  // each run the variable, unit and rule stages replace edits the token and
  // span lists. It is counted in tokens and spans looked at or moved; a line
  // whose work passes the allowance stops there and answers nothing.
  size_t work = 0;
  size_t work_allowance = std::numeric_limits<size_t>::max();
  void add_work(size_t steps) { work += steps; }
  bool over_allowance() const { return work > work_allowance; }
  // What replacing one run costs: the lists after it move, and the span
  // list is searched; a token or span moved or passed costs about an eighth
  // of one a pattern looks at.
  void add_replacement_work() { add_work((token_infos.size() + spans.spans().size()) / 8); }

 private:
  // The union of the token ranges, for the overlap rule of `add_token`. It
  // reflects `claimed_count_` tokens; when the stages have since changed the
  // list's length (or dropped tokens), it is built again from the list.
  void reclaim_if_stale();

  CoveredRanges claimed_;
  size_t claimed_count_ = 0;
};

// The tokens of a pattern text (the session's current line) after the month,
// regex and alias stages: how rule and unit patterns are read when the
// configuration is loaded.
std::vector<TokenInfoRef> tokenize_pattern_text(const CalcEngine& engine, CalcSession& session);

}  // namespace tallivore
