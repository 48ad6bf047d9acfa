// Token lists for parser tests, written as space-separated words: numbers,
// single operator characters, "12%" percentages, "@name" variables of the
// given session, anything else a text.
#pragma once

#include <charconv>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calculator/item.h"
#include "calculator/session.h"
#include "common/debug_text.h"

namespace tallivore::testing {

inline TokenValueRef value_of(TokenValue value) { return std::make_shared<TokenValue>(std::move(value)); }

inline std::vector<TokenValueRef> tokens_of(const std::string& words, CalcSession* session = nullptr) {
  std::vector<TokenValueRef> out;
  std::istringstream in(words);
  std::string word;
  while (in >> word) {
    double number = 0;
    const bool percent = word.size() > 1 && word.back() == '%';
    const std::string digits = percent ? word.substr(0, word.size() - 1) : word;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      out.push_back(percent ? value_of(TokenValue::Percent{number}) : value_of(TokenValue::Number{number}));
    } else if (word.size() == 1 && std::string("+-*/%()=").find(word[0]) != std::string::npos) {
      out.push_back(value_of(TokenValue::Operator{static_cast<char32_t>(word[0])}));
    } else if (word[0] == '@' && session) {
      out.push_back(value_of(TokenValue::Variable{session->variables.at(word.substr(1))}));
    } else {
      out.push_back(value_of(TokenValue::Text{word}));
    }
  }
  return out;
}

// A compact text of a tree: (left op right), signs before operands, items by
// their raw number, variables by key, "key = ..." for assignments.
inline std::string shape(const AstNodeRef& node) {
  if (!node) return "null";
  if (node->get<AstNode::None>()) return "None";
  if (const auto* item = node->get<AstNode::Item>()) {
    const std::string number = quelto::common::display_f64(item->item->raw_number());
    return item->item->type_tag() == "NUMBER" ? number : std::string(item->item->type_tag()) + ":" + number;
  }
  if (const auto* b = node->get<AstNode::Binary>())
    return "(" + shape(b->left) + " " + static_cast<char>(b->op) + " " + shape(b->right) + ")";
  if (const auto* p = node->get<AstNode::PrefixUnary>()) return std::string(1, static_cast<char>(p->op)) + shape(p->operand);
  if (const auto* v = node->get<AstNode::Variable>()) return "var:" + variable_key(v->variable->tokens);
  if (const auto* a = node->get<AstNode::Assignment>())
    return variable_key(a->variable->tokens) + " = " + shape(a->expression);
  if (node->get<AstNode::Field>()) return "field";
  return node->debug();
}

}  // namespace tallivore::testing
