// The expression parser: a recursive descent over the token values of one
// line. Lowest precedence first, every binary level left-associative:
//   '+' '-'   then   '%'   then   '*' '/'   then a prefix sign   then
//   parentheses and single tokens.
// The one statement form is an assignment, name tokens '=' expression.
//
// Every parse function answers a node, the None node (nothing was parsed
// here; a None from below has always consumed a token), or an error text.
// Tokens left after a complete expression are not looked at.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "calculator/session.h"
#include "calculator/types.h"

namespace tallivore {

using ParseResult = std::expected<AstNodeRef, std::string>;

struct SyntaxCursor {
  CalcSession& session;  // new variables are filed here
  const std::vector<TokenValueRef>& tokens;  // the values of the line's active tokens
  size_t index = 0;
  size_t depth = 0;  // parentheses open around the cursor
};

// Parentheses nest at most this deep; deeper is the error
// "Parentheses nested too deep" rather than a parse as deep as the text.
inline constexpr size_t kMaxParenthesesDepth = 100;

bool is_none(const AstNodeRef& node);

// name '=' expression; None when the line holds no '='.
ParseResult parse_assignment(SyntaxCursor& cursor);
ParseResult parse_additive(SyntaxCursor& cursor);
ParseResult parse_modulo_level(SyntaxCursor& cursor);
ParseResult parse_multiplicative(SyntaxCursor& cursor);
// A '-' or '+' before a number, percentage, money amount or variable.
ParseResult parse_unary(SyntaxCursor& cursor);
ParseResult parse_primary(SyntaxCursor& cursor);
ParseResult parse_parenthesised(SyntaxCursor& cursor);
ParseResult parse_primitive_token(SyntaxCursor& cursor);

// What the line runner does with a line: an assignment, else an ordinary
// expression from where the assignment attempt left the cursor.
ParseResult parse_line(SyntaxCursor& cursor);

}  // namespace tallivore
