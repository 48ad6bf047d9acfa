#include "calculator/tokenizer/variable_tokens.h"

#include "calculator/session.h"
#include "calculator/tokenizer/line_tokenizer.h"

namespace tallivore {
namespace {

struct VariableRun {
  size_t start = 0;
  size_t length = 0;
  VariableRef variable;
};

bool is_operator(const TokenInfo& token, char32_t character) {
  if (!token.token_type) return false;
  const auto* op = token.token_type->get<TokenValue::Operator>();
  return op != nullptr && op->character == character;
}

// The first run of tokens from `from` on that spells the variable's name. A
// mismatch restarts the name after the mismatching token, which is not
// tried as the name's first token.
std::optional<size_t> find_name(const std::vector<TokenInfoRef>& tokens, size_t from, const VariableInfo& variable) {
  const auto& name = variable.tokens;
  if (name.empty()) return std::nullopt;
  size_t matched = 0;
  size_t start = from;
  for (size_t j = from; j < tokens.size(); ++j) {
    if (name[matched] && tokens[j]->equals_value(*name[matched])) {
      if (++matched == name.size()) return start;
    } else {
      matched = 0;
      start = j + 1;
    }
  }
  return std::nullopt;
}

// A token that already stands for the variable is not made again: a name
// whose slot would take a variable would otherwise be replaced forever.
bool already_replaced(const std::vector<TokenInfoRef>& tokens, const VariableRun& run) {
  if (run.length != 1 || !tokens[run.start]->token_type) return false;
  const auto* held = tokens[run.start]->token_type->get<TokenValue::Variable>();
  return held != nullptr && held->variable == run.variable;
}

// The earliest run; at one start the longest; then the first in key order.
std::optional<VariableRun> earliest_use(const LineTokenizer& tokenizer, size_t from) {
  std::optional<VariableRun> best;
  for (const auto& [key, variable] : tokenizer.session.variables) {
    const auto start = find_name(tokenizer.token_infos, from, *variable);
    if (!start) continue;
    const VariableRun run{*start, variable->tokens.size(), variable};
    if (already_replaced(tokenizer.token_infos, run)) continue;
    if (!best || run.start < best->start || (run.start == best->start && run.length > best->length)) best = run;
  }
  return best;
}

}  // namespace

void update_token_variables(LineTokenizer& tokenizer) {
  auto& tokens = tokenizer.token_infos;
  size_t from = 0;
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (!is_operator(*tokens[i], U'=')) continue;
    tokenizer.spans.add_token_span(0, tokens[i - 1]->end, SpanKind::VariableName);
    from = i + 1;
    break;
  }
  while (const auto run = earliest_use(tokenizer, from)) {
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(run->start);
    const auto last = first + static_cast<std::ptrdiff_t>(run->length);
    const size_t start = (*first)->start;
    const size_t end = (*(last - 1))->end;
    tokenizer.spans.add_token_span(start, end, SpanKind::VariableUse);
    std::string text;
    for (auto it = first; it != last; ++it) text += (*it)->original_text;
    auto use = std::make_shared<TokenInfo>(
        TokenInfo{start, end, TokenValue::Variable{run->variable}, std::move(text), TokenStatus::Active});
    tokens.insert(tokens.erase(first, last), std::move(use));
  }
}

}  // namespace tallivore
