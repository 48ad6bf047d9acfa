/*
 * Turns the active tokens of a line into the list of values the parser reads, in three passes over
 * the tokenizer's token_values. The first pass fills the list, the second drops words and the
 * third puts in missing operators. Cleaning has to come before adding: a word left between 5 and 3
 * would count as an operand and get a '+' on either side.
 */
#include "calculator/tokenizer/token_values.h"

#include <algorithm>

#include "calculator/tokenizer/line_tokenizer.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer";

const TokenValue::Operator* as_operator(const TokenValueRef& value) { return value->get<TokenValue::Operator>(); }

bool is_operator(const TokenValueRef& value, char32_t character) {
  const auto* op = as_operator(value);
  return op != nullptr && op->character == character;
}

}  // namespace

void token_generator(LineTokenizer& tokenizer) {
  for (const auto& token : tokenizer.token_infos)
    if (token->status == TokenStatus::Active && token->token_type)
      tokenizer.token_values.push_back(std::make_shared<TokenValue>(*token->token_type));
}

void token_cleaner(LineTokenizer& tokenizer) {
  auto& values = tokenizer.token_values;
  auto from = std::find_if(values.begin(), values.end(), [](const TokenValueRef& v) { return is_operator(v, U'='); });
  from = from == values.end() ? values.begin() : from + 1;
  values.erase(std::remove_if(from, values.end(), [](const TokenValueRef& v) { return v->get<TokenValue::Text>(); }),
               values.end());
}

void missing_token_adder(LineTokenizer& tokenizer) {
  auto& values = tokenizer.token_values;
  const auto opener = std::find_if(values.begin(), values.end(),
                                   [](const TokenValueRef& v) { return is_operator(v, U'(') || is_operator(v, U'='); });
  size_t p = opener == values.end() ? 0 : static_cast<size_t>(opener - values.begin()) + 1;
  // With fewer than two values after the opener there is nothing to join. The check also keeps
  // values[p] below in range.
  if (values.size() < p + 2) return;
  // Steps inside a parenthesis that opens the expression, so the 0 lands within it: "x = (-5)"
  // becomes x = (0 - 5).
  if (is_operator(values[p], U'(')) ++p;
  if (p < values.size() && as_operator(values[p]))
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(p),
                  std::make_shared<TokenValue>(TokenValue::Number{0, NumberKind::Decimal}));
  if (p + 1 >= values.size()) return;
  // Built anew rather than inserted into, which on a long line of bare
  // numbers would move the rest of the list once per added operator.
  std::vector<TokenValueRef> completed(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(p) + 1);
  // At most one '+' is added per value, so twice the size is enough to avoid regrowth.
  completed.reserve(values.size() * 2);
  for (size_t i = p + 1; i < values.size(); ++i) {
    // Parentheses are operators too, so "2 (3)" gets no '+'. Pairs are compared from p on, which
    // leaves the words of a name before '=' unjoined.
    if (!as_operator(values[i]) && !as_operator(values[i - 1])) {
      quelto::log::debug(kTarget, "Added missing operator between two token");
      completed.push_back(std::make_shared<TokenValue>(TokenValue::Operator{U'+'}));
    }
    completed.push_back(values[i]);
  }
  values = std::move(completed);
}

}  // namespace tallivore
