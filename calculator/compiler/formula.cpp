/*
 * Evaluates short arithmetic formulas held as configuration text. The value is written into the
 * formula as text, the result is split into tokens, and those go through the same line parser and
 * evaluator as other input. A session created for each call keeps variables from other sessions
 * out.
 */
#include "calculator/compiler/formula.h"

#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "calculator/compiler/evaluator.h"
#include "calculator/formatter/placeholders.h"
#include "calculator/item.h"
#include "calculator/session.h"
#include "calculator/syntax/parser.h"
#include "common/debug_text.h"

namespace tallivore {
namespace {

constexpr std::string_view kOperators = "+-*/%()=";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Numbers, operators and, for anything else, words the parser skips.
std::expected<std::vector<TokenValueRef>, std::string> formula_tokens(std::string_view text) {
  std::vector<TokenValueRef> tokens;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (is_space(c)) {
      ++at;
    } else if (kOperators.find(c) != std::string_view::npos) {
      tokens.push_back(std::make_shared<TokenValue>(TokenValue::Operator{static_cast<char32_t>(c)}));
      ++at;
    } else if (is_number_char(c)) {
      // The fixed format leaves exponents unread, so "1e5" becomes the number 1, the word "e" and
      // the number 5. A lone "." cannot be read and is a syntax error.
      double value = 0;
      const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                             std::chars_format::fixed);
      if (ec != std::errc()) return std::unexpected(std::string("Syntax error"));
      tokens.push_back(std::make_shared<TokenValue>(TokenValue::Number{value, NumberKind::Decimal}));
      at = static_cast<size_t>(end - text.data());
    } else {
      // The first character fits none of the classes above, so the loop consumes at least one and
      // the scan moves forward.
      const size_t from = at;
      while (at < text.size() && !is_space(text[at]) && !is_number_char(text[at]) &&
             kOperators.find(text[at]) == std::string_view::npos)
        ++at;
      tokens.push_back(std::make_shared<TokenValue>(TokenValue::Text{std::string(text.substr(from, at - from))}));
    }
  }
  return tokens;
}

}  // namespace

// The inserted number is tokenised with the rest, so -3 arrives as a minus operator followed by 3.
std::string fill_formula(std::string_view formula, double value) {
  return replaced_all(std::string(formula), "{value}", quelto::common::display_f64(value));
}

std::expected<double, std::string> evaluate_formula(const CalcEngine& engine, std::string_view text) {
  auto tokens = formula_tokens(text);
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->empty()) return std::unexpected(std::string("Syntax error"));
  CalcSession session;
  session.choose_language("en");
  SyntaxCursor cursor{session, *tokens, 0};
  auto node = parse_line(cursor);
  if (!node) return std::unexpected(node.error());
  auto value = evaluate_ast(engine, *node);
  if (!value) return std::unexpected(value.error());
  // An empty or month node is a successful evaluation but carries no number, so it is turned into
  // an error here. The node itself needs no null check, since evaluate_ast returns one whenever it
  // succeeds.
  const auto* item = (*value)->get<AstNode::Item>();
  if (!item || !item->item) return std::unexpected(std::string("Number not found"));
  return item->item->raw_number();
}

}  // namespace tallivore
