#include "calculator/tokenizer/dynamic_type_tokenizer/dynamic_type_tokenizer.h"

#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rule_tokenizer.h"
#include "calculator/tokenizer/tools/field_accessors.h"

namespace tallivore {
namespace {

// Replaces the matched run by the unit token; false, and nothing changes,
// when the pattern gave no number under "value".
bool replace_run(LineTokenizer& tokenizer, ActiveWords& words, const RuleMatch& match, const DynamicTypeRef& unit) {
  const auto value = field_number("value", match.fields);
  if (!value) return false;
  tokenizer.add_replacement_work();
  auto& tokens = tokenizer.token_infos;
  for (size_t i = match.start; i < match.end; ++i) {
    words.removing(*tokens[i]);
    tokens[i]->status = TokenStatus::Removed;
  }
  if (const TokenInfo* type = match.fields.find("type"))
    tokenizer.spans.add_token_span(type->start, type->end, SpanKind::Unit);
  auto made = std::make_shared<TokenInfo>(TokenInfo{tokens[match.start]->start, tokens[match.end - 1]->end,
                                                    TokenValue::DynamicType{*value, unit}, std::string(),
                                                    TokenStatus::Active});
  words.inserted(*made);
  tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(match.start), std::move(made));
  return true;
}

// Tries the unit's patterns in order; the first that matches is applied.
bool apply_unit(LineTokenizer& tokenizer, ActiveWords& words, const DynamicTypeRef& unit) {
  for (const auto& pattern : unit->parse) {
    if (pattern.empty()) continue;  // it would match without consuming anything
    if (!words.may_match(pattern)) continue;
    const RuleMatch match = match_token_pattern(pattern, tokenizer.token_infos);
    tokenizer.add_work(match.end);
    if (tokenizer.over_allowance()) return false;
    if (!match.full()) continue;
    return replace_run(tokenizer, words, match, unit);
  }
  return false;
}

}  // namespace

// The passes end: a unit token holds no number, so a pattern that fits it
// again gives no "value" and replaces nothing.
void dynamic_type_tokinizer(LineTokenizer& tokenizer) {
  ActiveWords words(tokenizer.token_infos);
  bool replaced = true;
  while (replaced) {
    replaced = false;
    for (const auto& [group, units] : tokenizer.engine.types)
      for (const auto& [index, unit] : units) {
        if (apply_unit(tokenizer, words, unit)) replaced = true;
        if (tokenizer.over_allowance()) return;
      }
  }
}

}  // namespace tallivore
