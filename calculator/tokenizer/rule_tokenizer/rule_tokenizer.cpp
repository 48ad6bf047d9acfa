#include "calculator/tokenizer/rule_tokenizer/rule_tokenizer.h"

#include <algorithm>
#include <variant>

#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer::rule_tokinizer";

// Replaces the run [start, end) by one token holding `value`; the run's
// tokens stay in the list, Removed, after it.
void replace_run(LineTokenizer& tokenizer, ActiveWords& words, const RuleMatch& match, TokenValue value) {
  tokenizer.add_replacement_work();
  auto& tokens = tokenizer.token_infos;
  for (size_t i = match.start; i < match.end; ++i) {
    words.removing(*tokens[i]);
    tokens[i]->status = TokenStatus::Removed;
  }
  if (const TokenInfo* type = match.fields.find("type"))
    tokenizer.spans.add_token_span(type->start, type->end, SpanKind::Unit);
  auto made = std::make_shared<TokenInfo>(TokenInfo{tokens[match.start]->start, tokens[match.end - 1]->end,
                                                    std::move(value), std::string(), TokenStatus::Active});
  words.inserted(*made);
  tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(match.start), std::move(made));
}

// Runs the first pattern of the rule that matches and whose function makes
// a value; answers whether one did.
bool apply_rule(LineTokenizer& tokenizer, ActiveWords& words, const RuleEntry& rule) {
  for (const auto& pattern : rule.patterns) {
    if (!words.may_match(pattern)) continue;
    const RuleMatch match = match_rule_pattern(rule.name, pattern, tokenizer.token_infos);
    tokenizer.add_work(match.end);
    if (tokenizer.over_allowance()) return false;
    if (!match.full() || match.end == 0) continue;
    auto value = rule.function(tokenizer.engine, tokenizer, match.fields);
    if (!value) {
      quelto::log::info(kTarget, "Rule execution error, {}", value.error());
      continue;
    }
    replace_run(tokenizer, words, match, std::move(*value));
    return true;
  }
  return false;
}

size_t active_count(const std::vector<TokenInfoRef>& tokens) {
  size_t count = 0;
  for (const auto& token : tokens) count += token->status == TokenStatus::Active ? 1 : 0;
  return count;
}

}  // namespace

ActiveWords::ActiveWords(const std::vector<TokenInfoRef>& tokens) {
  for (const auto& token : tokens) count(*token, 1);
}

void ActiveWords::removing(const TokenInfo& token) { count(token, -1); }
void ActiveWords::inserted(const TokenInfo& token) { count(token, 1); }

void ActiveWords::count(const TokenInfo& token, int by) {
  if (token.status != TokenStatus::Active || !token.token_type) return;
  const TokenValue& value = *token.token_type;
  if (value.get<TokenValue::Variable>() || value.get<TokenValue::Field>()) {
    wildcards_ += static_cast<size_t>(by);  // wraps back on removal
  } else if (const auto* text = value.get<TokenValue::Text>()) {
    size_t& held = words_[to_lower(text->text)];
    held += static_cast<size_t>(by);
  }
}

bool ActiveWords::holds(std::string_view word) const {
  const auto found = words_.find(to_lower(word));
  return found != words_.end() && found->second > 0;
}

// Each slot is looked at as `token_fits` would compare an Active Text token
// with it: a plain word compares its text, a Text slot its fixed word, a
// Group slot the group's words, all without regard to case.
bool ActiveWords::may_match(const TokenPattern& pattern) const {
  if (wildcards_ > 0) return true;
  for (const auto& slot : pattern) {
    if (!slot->token_type) continue;
    const TokenValue& value = *slot->token_type;
    if (const auto* text = value.get<TokenValue::Text>()) {
      if (!holds(text->text)) return false;
    } else if (const auto* field = value.get<TokenValue::Field>(); field && field->field) {
      if (const auto* word_slot = std::get_if<PatternField::Text>(&field->field->data)) {
        if (word_slot->word && !holds(*word_slot->word)) return false;
      } else if (const auto* group = std::get_if<PatternField::Group>(&field->field->data)) {
        if (std::none_of(group->words.begin(), group->words.end(),
                         [&](const std::string& word) { return holds(word); }))
          return false;
      }
    }
  }
  return true;
}

bool token_fits(const TokenInfo& token, const TokenInfo& pattern_token) {
  if (token.token_type) {
    if (const auto* variable = token.token_type->get<TokenValue::Variable>()) {
      const AstNodeRef data = variable->variable ? variable->variable->data : nullptr;
      return data && pattern_token.equals_ast(*data);
    }
  }
  return token.equals(pattern_token);
}

RuleMatch match_rule_pattern(std::string_view rule_name, const TokenPattern& pattern,
                             const std::vector<TokenInfoRef>& tokens) {
  RuleMatch match = match_token_pattern(pattern, tokens);
  if (match.full() && match.end > 0) quelto::log::debug(kTarget, "Rule function found: {}", rule_name);
  return match;
}

RuleMatch match_token_pattern(const TokenPattern& pattern, const std::vector<TokenInfoRef>& tokens) {
  RuleMatch match;
  match.total = pattern.size();
  size_t j = 0;
  while (j < tokens.size() && match.matched < match.total) {
    const TokenInfo& token = *tokens[j++];
    if (token.status == TokenStatus::Removed || !token.token_type) continue;
    const TokenInfoRef& slot = pattern[match.matched];
    if (token_fits(token, *slot)) {
      if (auto name = slot->field_name()) match.fields.tokens.insert_or_assign(std::move(*name), tokens[j - 1]);
      ++match.matched;
    } else {
      match.matched = 0;
      match.start = j;
    }
  }
  match.end = j;
  return match;
}

// A pattern without slots would match without consuming anything, and a
// rule without a function has nothing to run: neither takes part. Every
// pass that applies patterns of two or more slots leaves fewer active
// tokens; a pass that leaves as many (a one-slot pattern whose rule makes
// what it matches again) ends the stage instead of repeating forever.
void rule_tokinizer(LineTokenizer& tokenizer) {
  const auto rules = tokenizer.engine.rule.find(tokenizer.language);
  if (rules == tokenizer.engine.rule.end()) return;
  ActiveWords words(tokenizer.token_infos);
  bool applied = true;
  while (applied) {
    applied = false;
    const size_t active_before = active_count(tokenizer.token_infos);
    for (const auto& rule : rules->second) {
      if (rule.function == nullptr) continue;
      if (apply_rule(tokenizer, words, rule)) applied = true;
      if (tokenizer.over_allowance()) return;
    }
    if (applied && active_count(tokenizer.token_infos) >= active_before) break;
  }
}

}  // namespace tallivore
