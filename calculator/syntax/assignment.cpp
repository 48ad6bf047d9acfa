// The assignment statement and the line entry.
#include <algorithm>
#include <memory>

#include "calculator/syntax/parser.h"
#include "calculator/syntax/tokens.h"
#include "calculator/text_case.h"

namespace tallivore {

// Takes the first '=' at or after the cursor as the divider. Without one it answers None with the
// cursor unmoved, so the caller can parse the same tokens as an expression.
ParseResult parse_assignment(SyntaxCursor& cursor) {
  const auto& tokens = cursor.tokens;
  const auto is_equals = [](const TokenValueRef& t) { return is_operator(t, U'='); };
  if (cursor.index > tokens.size()) return std::make_shared<AstNode>();
  const auto equals = std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(cursor.index), tokens.end(), is_equals);
  if (equals == tokens.end()) return std::make_shared<AstNode>();
  const auto name_end = static_cast<size_t>(equals - tokens.begin());

  // The lookup key leaves out operators after the first name token; the
  // key a new variable is filed under keeps them (the session's key).
  std::string key;
  // For name tokens a, -, b the lookup key is "ab".
  for (size_t i = cursor.index; i < name_end; ++i)
    if (i == cursor.index || !is_any_operator(tokens[i])) key += to_lower(tokens[i]->to_text());
  const size_t name_start = cursor.index;
  cursor.index = name_end + 1;

  ParseResult value = parse_additive(cursor);
  // Leaves before the variable is looked up or filed, so a failed right side adds nothing to the
  // session; the cursor stays beyond the '='.
  if (!value || is_none(*value)) return value;

  VariableRef variable;
  if (const auto found = cursor.session.variables.find(key); found != cursor.session.variables.end()) {
    variable = found->second;
  } else {
    variable = std::make_shared<VariableInfo>();
    variable->tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(name_start), equals);
    // A new variable is filed while parsing, with a None node as its data.
    variable->data = std::make_shared<AstNode>();
    cursor.session.store_variable(variable);
  }
  return std::make_shared<AstNode>(AstNode::Assignment{std::move(variable), std::move(*value)});
}

// For "x = foo 3" with foo a text token, the attempt answers None after consuming foo, and the
// expression parsed here is 3.
ParseResult parse_line(SyntaxCursor& cursor) {
  ParseResult assignment = parse_assignment(cursor);
  if (!assignment || !is_none(*assignment)) return assignment;
  return parse_additive(cursor);
}

}  // namespace tallivore
