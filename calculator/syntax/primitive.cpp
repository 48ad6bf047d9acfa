// Prefix signs, parentheses and single tokens.
#include <memory>

#include "calculator/compiler/calendar_items.h"
#include "calculator/compiler/duration_item.h"
#include "calculator/compiler/dynamic_type.h"
#include "calculator/compiler/money_item.h"
#include "calculator/compiler/number_items.h"
#include "calculator/syntax/parser.h"
#include "calculator/syntax/tokens.h"

namespace tallivore {
namespace {

// Joins the lambdas into one callable for std::visit. A token kind without a matching lambda fails
// to compile, so a new kind has to be given a case below.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr const char* kNoMoreToken = "No more token";

AstNodeRef item_node(ItemRef item) { return std::make_shared<AstNode>(AstNode::Item{std::move(item)}); }

AstNodeRef none_node() { return std::make_shared<AstNode>(); }

ParseResult error(const char* text) { return std::unexpected(std::string(text)); }

}  // namespace

// A null node counts as None too, so callers may test a result without checking the pointer first.
bool is_none(const AstNodeRef& node) { return !node || node->get<AstNode::None>() != nullptr; }

// None without a sign leaves the cursor where it was, and the caller goes on to parse_primary at
// the same token. Once a sign is read, the next token must be one of four kinds; the operand is a
// single token, never a whole expression.
ParseResult parse_unary(SyntaxCursor& cursor) {
  if (cursor.index >= cursor.tokens.size()) return none_node();
  const TokenValueRef& sign_token = cursor.tokens[cursor.index];
  const bool minus = is_operator(sign_token, U'-');
  if (!minus && !is_operator(sign_token, U'+')) return none_node();
  const char32_t sign = minus ? U'-' : U'+';
  const size_t sign_at = cursor.index++;
  // The caller then tries parse_primary past the last token, which turns a trailing sign into the
  // error "No more token".
  if (cursor.index >= cursor.tokens.size()) return none_node();  // the sign stays consumed
  const TokenValue& operand = *cursor.tokens[cursor.index];
  const auto prefixed = [&](AstNodeRef node) {
    return std::make_shared<AstNode>(AstNode::PrefixUnary{sign, std::move(node)});
  };
  AstNodeRef node;
  if (const auto* number = operand.get<TokenValue::Number>()) {
    // The sign goes into the number itself: '-' before 5 gives an item of -5 and '+' gives 5. The
    // other three kinds keep their value and get a PrefixUnary node around them.
    node = item_node(std::make_shared<NumberItem>(minus ? -number->value : number->value, number->kind));
  } else if (const auto* percent = operand.get<TokenValue::Percent>()) {
    node = prefixed(item_node(std::make_shared<PercentItem>(percent->value)));
  } else if (const auto* money = operand.get<TokenValue::Money>()) {
    node = prefixed(item_node(std::make_shared<MoneyItem>(money->amount, money->currency)));
  } else if (const auto* variable = operand.get<TokenValue::Variable>()) {
    node = prefixed(std::make_shared<AstNode>(AstNode::Variable{variable->variable}));
  } else {
    // An error puts the cursor back on the sign. '-' before '(' ends here, since the parenthesis
    // is an operator token.
    cursor.index = sign_at;
    return error("Unary works with number");
  }
  ++cursor.index;
  return node;
}

// None means no '(' at the cursor and nothing consumed. Every error leaves the cursor on the '('
// where this call began.
ParseResult parse_parenthesised(SyntaxCursor& cursor) {
  if (cursor.index >= cursor.tokens.size() || !is_operator(cursor.tokens[cursor.index], U'(')) return none_node();
  // The outermost '(' is read at depth 0, so 100 may be open at once and the 101st is refused.
  // This bounds the recursion through parse_additive.
  if (cursor.depth >= kMaxParenthesesDepth) return error("Parentheses nested too deep");
  const size_t open_at = cursor.index++;
  ++cursor.depth;
  ParseResult inside = parse_additive(cursor);
  // Lowered before the result is looked at, so the error returns below leave the depth balanced as
  // well.
  --cursor.depth;
  if (!inside) {
    cursor.index = open_at;
    return inside;
  }
  // Reached when the content starts with a text or timezone token. Empty parentheses fail earlier:
  // the ')' is an operator, for which parse_primitive_token answers "No more token".
  if (is_none(*inside)) {
    cursor.index = open_at;
    return error("Invalid expression");
  }
  if (cursor.index < cursor.tokens.size() && is_operator(cursor.tokens[cursor.index], U')')) {
    ++cursor.index;
    // Parentheses get no node of their own; the inner node, taken as one operand by the caller,
    // keeps the grouping.
    return inside;
  }
  cursor.index = open_at;
  return error("Parentheses not closed");
}

// An error inside parentheses is final; only None, which consumed nothing here, lets the single
// token be tried.
ParseResult parse_primary(SyntaxCursor& cursor) {
  ParseResult parenthesised = parse_parenthesised(cursor);
  if (!parenthesised || !is_none(*parenthesised)) return parenthesised;
  return parse_primitive_token(cursor);
}

// The token is consumed before its kind is looked at, even when the answer is None or an error.
// The loop in right_operand relies on that to end: in 5 + foo 3, with foo a text token, foo gives
// None and the next round takes 3.
ParseResult parse_primitive_token(SyntaxCursor& cursor) {
  if (cursor.index >= cursor.tokens.size()) return error(kNoMoreToken);
  const TokenValue& token = *cursor.tokens[cursor.index++];
  using V = TokenValue;
  return std::visit(
      Overloaded{
          [](const V::Number& v) -> ParseResult { return item_node(std::make_shared<NumberItem>(v.value, v.kind)); },
          [](const V::Percent& v) -> ParseResult { return item_node(std::make_shared<PercentItem>(v.value)); },
          [](const V::Money& v) -> ParseResult { return item_node(std::make_shared<MoneyItem>(v.amount, v.currency)); },
          [](const V::Time& v) -> ParseResult { return item_node(std::make_shared<TimeItem>(v.instant, v.zone)); },
          [](const V::Date& v) -> ParseResult { return item_node(std::make_shared<DateItem>(v.date, v.zone)); },
          [](const V::DateTime& v) -> ParseResult {
            return item_node(std::make_shared<DateTimeItem>(v.instant, v.zone));
          },
          [](const V::Duration& v) -> ParseResult { return item_node(std::make_shared<DurationItem>(v.duration)); },
          [](const V::DynamicType& v) -> ParseResult {
            return item_node(std::make_shared<DynamicTypeItem>(v.value, v.unit));
          },
          [](const V::Field& v) -> ParseResult { return std::make_shared<AstNode>(AstNode::Field{v.field}); },
          [](const V::Variable& v) -> ParseResult {
            return std::make_shared<AstNode>(AstNode::Variable{v.variable});
          },
          [](const V::Text&) -> ParseResult { return none_node(); },
          [](const V::Timezone&) -> ParseResult { return none_node(); },
          [](const V::Operator&) -> ParseResult { return error(kNoMoreToken); },
          [](const V::Month&) -> ParseResult { return error(kNoMoreToken); },
      },
      token.data);
}

}  // namespace tallivore
