// Atoms: a value written as [KIND:DATA], such as [OPERATOR:*], [NUMBER:2.5],
// [PERCENT:10], [MONEY:12;eur] or [TIME:3600]. Alias replacements are made
// of them, and a line may hold them too. Their numbers are read as a
// program writes them, whatever the engine's marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/regex.h"
#include "calculator/types.h"

namespace tallivore {

class CalcEngine;

struct Atom {
  TokenValue value;
  size_t start = 0;  // byte offsets of the whole atom in the text read
  size_t end = 0;
  std::string text;
};

// Every atom of `text` that can be read, in the order the patterns find
// them. An unknown kind or currency is logged and left out.
std::vector<Atom> parse_atom(const CalcEngine& engine, std::string_view text, const std::vector<Regex>& patterns);

}  // namespace tallivore
