/*
 * Walks a parsed line and reduces it to a single node, or to an error text that travels up
 * unchanged. Binary and prefix nodes evaluate their operands first and then ask the resulting
 * items to do the arithmetic. Assignments store their result in the variable node's shared data,
 * where later lookups find it, so evaluation can change state although the engine is const. A
 * successful result is never a null pointer; where there is nothing to compute it is an empty
 * node.
 */
#include "calculator/compiler/evaluator.h"

#include <memory>
#include <optional>
#include <vector>

#include "calculator/item.h"
#include "common/log.h"

namespace tallivore {
namespace {

using Evaluated = std::expected<AstNodeRef, std::string>;

Evaluated error(std::string text) { return std::unexpected(std::move(text)); }

std::optional<Operation> operation_of(char32_t op) {
  switch (op) {
    case U'+':
      return Operation::Add;
    case U'/':
      return Operation::Divide;
    case U'*':
      return Operation::Multiply;
    case U'-':
      return Operation::Subtract;
    default:
      return std::nullopt;
  }
}

// The pointer is borrowed from the node and lasts as long as the node keeps its item. Null covers
// a missing node, a node of another kind and an item node holding nothing.
const CalcItem* item_of(const AstNodeRef& node) {
  const auto* item = node ? node->get<AstNode::Item>() : nullptr;
  return item ? item->item.get() : nullptr;
}

AstNodeRef item_node(ItemRef item) { return std::make_shared<AstNode>(AstNode::Item{std::move(item)}); }

// The left item is always the one asked, with on_left set to true. Its null answer means it does
// not take this partner or operation, and becomes an error here.
Evaluated combine(const CalcEngine& engine, const AstNodeRef& left, const AstNodeRef& right, char32_t op) {
  const CalcItem* left_item = item_of(left);
  const CalcItem* right_item = item_of(right);
  if (!left_item && !right_item) return error("Uknown calculation result");
  if (!left_item || !right_item) return error("Unknown calculation");
  const auto operation = operation_of(op);
  if (!operation) return error("Unknown operator. (" + TokenValue(TokenValue::Operator{op}).to_text() + ")");
  ItemRef result = left_item->apply_binary(engine, true, *right_item, *operation);
  if (!result) return error("Unknown calculation");
  return item_node(std::move(result));
}

// A long line (a sum of many terms) parses into a chain of binary nodes down
// the left side; it is walked in a loop, so that its length never becomes
// depth of recursion. Left before right, and the first error ends it, as
// for a single node.
Evaluated evaluate_binary(const CalcEngine& engine, const AstNode& node) {
  std::vector<const AstNode::Binary*> chain;
  for (const AstNode* at = &node; at;) {
    const auto* binary = at->get<AstNode::Binary>();
    if (!binary) break;
    chain.push_back(binary);
    at = binary->left.get();
  }
  // The caller passes a Binary node, so the chain has at least one link and back() is valid. For 1
  // + 2 - 3 the chain holds minus, then plus; the walk starts from 1 and goes backwards, giving 3
  // and then 0.
  Evaluated value = evaluate_ast(engine, chain.back()->left);
  for (auto link = chain.rbegin(); value && link != chain.rend(); ++link) {
    Evaluated right = evaluate_ast(engine, (*link)->right);
    if (!right) return right;
    value = combine(engine, *value, *right, (*link)->op);
  }
  return value;
}

Evaluated evaluate_prefix(const CalcEngine& engine, const AstNode::PrefixUnary& prefix) {
  Evaluated operand = evaluate_ast(engine, prefix.operand);
  if (!operand) return operand;
  // A plus returns its operand untouched, even when that is not an item; a minus needs an item to
  // negate.
  if (prefix.op == U'+') return operand;
  if (prefix.op != U'-') return error("Syntax error");
  const CalcItem* item = item_of(*operand);
  if (!item) return error("Syntax error");
  return item_node(item->apply_unary(true));
}

}  // namespace

std::expected<AstNodeRef, std::string> evaluate_ast(const CalcEngine& engine, const AstNodeRef& node) {
  if (!node) return std::make_shared<AstNode>();
  if (node->get<AstNode::Item>() || node->get<AstNode::Month>()) return node;
  if (node->get<AstNode::None>()) return std::make_shared<AstNode>();
  if (node->get<AstNode::Field>() || node->get<AstNode::Symbol>()) {
    // Checked first so that the node's debug text is not built when debug logging is off.
    if (quelto::log::level_enabled(quelto::log::Level::Debug))
      quelto::log::debug("tallivore::compiler", "Operation not implemented {}", node->debug());
    return std::make_shared<AstNode>();
  }
  if (node->get<AstNode::Binary>()) return evaluate_binary(engine, *node);
  if (const auto* prefix = node->get<AstNode::PrefixUnary>()) return evaluate_prefix(engine, *prefix);
  if (const auto* assignment = node->get<AstNode::Assignment>()) {
    Evaluated value = evaluate_ast(engine, assignment->expression);
    // Returning before the store leaves the variable's earlier value in place when the expression
    // fails.
    if (!value) return value;
    if (assignment->variable) assignment->variable->data = *value;
    return value;
  }
  const auto* variable = node->get<AstNode::Variable>();
  // The stored node is returned as it is, without being evaluated again.
  if (variable && variable->variable && variable->variable->data) return variable->variable->data;
  return std::make_shared<AstNode>();
}

}  // namespace tallivore
