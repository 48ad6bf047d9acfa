// The binary precedence levels.
#include <initializer_list>
#include <memory>

#include "calculator/syntax/parser.h"
#include "calculator/syntax/tokens.h"

namespace tallivore {
namespace {

using Operand = ParseResult (*)(SyntaxCursor&);

// The operator of this level at the cursor, or 0.
char32_t level_operator(const SyntaxCursor& cursor, std::initializer_list<char32_t> operators) {
  if (cursor.index >= cursor.tokens.size()) return 0;
  for (const char32_t op : operators)
    if (is_operator(cursor.tokens[cursor.index], op)) return op;
  return 0;
}

// Parses operands until one is not None; every None consumed a token, so
// this ends, at the latest with "No more token" past the last token.
ParseResult right_operand(SyntaxCursor& cursor, Operand operand) {
  for (;;) {
    ParseResult right = operand(cursor);
    if (!right || !is_none(*right)) return right;
  }
}

ParseResult parse_level(SyntaxCursor& cursor, std::initializer_list<char32_t> operators, Operand operand) {
  ParseResult left = operand(cursor);
  if (!left || is_none(*left)) return left;
  while (const char32_t op = level_operator(cursor, operators)) {
    ++cursor.index;
    ParseResult right = right_operand(cursor, operand);
    if (!right) return right;
    left = std::make_shared<AstNode>(AstNode::Binary{std::move(*left), op, std::move(*right)});
  }
  return left;
}

ParseResult unary_or_primary(SyntaxCursor& cursor) {
  ParseResult unary = parse_unary(cursor);
  if (!unary || !is_none(*unary)) return unary;
  return parse_primary(cursor);
}

}  // namespace

ParseResult parse_additive(SyntaxCursor& cursor) { return parse_level(cursor, {U'+', U'-'}, parse_modulo_level); }

ParseResult parse_modulo_level(SyntaxCursor& cursor) { return parse_level(cursor, {U'%'}, parse_multiplicative); }

ParseResult parse_multiplicative(SyntaxCursor& cursor) {
  return parse_level(cursor, {U'*', U'/'}, unary_or_primary);
}

}  // namespace tallivore
