// One calculation: a text of one or more lines in one language, the line
// being run, and the variables earlier lines defined. A session belongs to
// the one call that runs it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/types.h"
#include "calculator/variable_index.h"

namespace tallivore {

struct CalcSession {
  std::string text;
  std::vector<std::string> lines;  // `text` split at "\r\n" and "\n"; a lone "\r" stays
  std::string language;            // selects the language's tables in the engine
  size_t line_index = 0;
  std::map<std::string, VariableRef> variables;  // by variable key; filed by `store_variable` only
  VariableIndex variable_index;                   // the same variables by their names' first tokens

  // Replaces the text and its lines; the line index and the variables stay.
  // A text with k line breaks gives k + 1 lines, empty ones included.
  void load_text(std::string_view new_text);
  void choose_language(std::string_view code) { language = code; }
  // Files the variable under the key of its name, replacing one filed there.
  void store_variable(VariableRef variable);
  // The line at `line_index`, which the caller keeps in range.
  const std::string& current_line() const { return lines[line_index]; }
};

}  // namespace tallivore
