// The entries of the engine's compiled tables that are more than a word or
// a number: month-name patterns, alias patterns, rules with their
// pre-tokenized patterns, and the bridges between unit groups. The
// configuration loader builds them from the document.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "calculator/regex.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;
struct RuleFields;

// One month of one language: "\b" long name "\b|\b" short name "\b".
struct MonthPattern {
  Regex pattern;
  std::string short_name;
  std::string long_name;
  uint8_t month = 0;  // 1 to 12
};

// A compiled alias key ("\b" key "\b") with the text that replaces a match.
struct AliasPattern {
  Regex pattern;
  std::string replacement;
};

// A rule function: reads the fields a pattern matched and makes the value
// of the token that replaces them, or answers an error text.
using RuleFunction = std::expected<TokenValue, std::string> (*)(const CalcEngine& engine,
                                                                 const LineTokenizer& tokenizer,
                                                                 const RuleFields& fields);

// One rule of a language: its function, its name, and its patterns.
struct RuleEntry {
  RuleFunction function = nullptr;
  std::string name;
  std::vector<TokenPattern> patterns;
};

// A bridge between two unit groups, each end a group name and a unit index.
struct TypeConversion {
  std::string source_name;
  uint64_t source_index = 0;
  std::string target_name;
  uint64_t target_index = 0;
  std::string to_source_calculation;
  std::string to_target_calculation;
};

}  // namespace tallivore
