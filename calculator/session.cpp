#include "calculator/session.h"

#include <utility>

namespace tallivore {

// Splitting at every "\n" and dropping a "\r" right before it is the same as
// splitting at the leftmost "\r\n" or "\n"; it also holds for text that is
// not valid UTF-8.
void CalcSession::load_text(std::string_view new_text) {
  text = new_text;
  lines.clear();
  size_t from = 0;
  for (size_t at = new_text.find('\n'); at != std::string_view::npos; at = new_text.find('\n', from)) {
    const size_t end = at > from && new_text[at - 1] == '\r' ? at - 1 : at;
    lines.emplace_back(new_text.substr(from, end - from));
    from = at + 1;
  }
  lines.emplace_back(new_text.substr(from));
}

void CalcSession::store_variable(VariableRef variable) {
  auto [at, filed] = variables.try_emplace(variable_key(variable->tokens), variable);
  const VariableRef replaced = filed ? nullptr : std::exchange(at->second, variable);
  variable_index.file(variable, replaced);
}

}  // namespace tallivore
