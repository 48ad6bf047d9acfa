// What running a calculation gives: one entry per line, absent for a line
// with nothing to parse, else the line's output text with its evaluated
// node or its error text, together with the line's tokens and spans.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculator/tokenizer/highlight_spans.h"
#include "calculator/types.h"

namespace tallivore {

struct CalcLineResult {
  // The output text and the evaluated node, or the error text.
  std::expected<std::pair<std::string, AstNodeRef>, std::string> result;
  std::vector<TokenValueRef> token_values;  // what the parser read
  std::vector<HighlightSpan> spans;
  std::vector<TokenInfoRef> tokens;  // after every stage, Active and Removed alike
};

struct CalcResult {
  std::vector<std::optional<CalcLineResult>> lines;
  bool status = false;  // whether there was a line to run
};

}  // namespace tallivore
