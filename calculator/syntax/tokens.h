// Small questions the parser asks of token values.
#pragma once

#include "calculator/types.h"

namespace tallivore {

inline bool is_operator(const TokenValueRef& token, char32_t character) {
  const auto* op = token ? token->get<TokenValue::Operator>() : nullptr;
  return op && op->character == character;
}

inline bool is_any_operator(const TokenValueRef& token) {
  return token && token->get<TokenValue::Operator>() != nullptr;
}

}  // namespace tallivore
