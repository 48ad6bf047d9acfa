#include "calculator/tokenizer/line_tokenizer.h"

#include <algorithm>

#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/alias_tokenizer/alias_tokenizer.h"
#include "calculator/tokenizer/dynamic_type_tokenizer/dynamic_type_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/regex_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rule_tokenizer.h"
#include "calculator/tokenizer/token_values.h"
#include "calculator/tokenizer/tools/utf8_chars.h"
#include "calculator/tokenizer/variable_tokens.h"
#include "common/json/reader.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer";

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> chars;
  for (size_t at = 0; at < text.size();) {
    const size_t next = next_char_start(text, at);
    chars.push_back(first_char(text.substr(at, next - at)));
    at = next;
  }
  return chars;
}

// A session without a current line tokenizes as an empty line.
std::string current_line_of(const CalcSession& session) {
  return session.line_index < session.lines.size() ? session.current_line() : std::string();
}

void run_stage(LineTokenizer& tokenizer, void (*stage)(LineTokenizer&), std::string_view name) {
  stage(tokenizer);
  quelto::log::debug(kTarget, " > {}", name);
}

}  // namespace

LineTokenizer::LineTokenizer(const CalcEngine& engine, CalcSession& session)
    : engine(engine),
      session(session),
      line(current_line_of(session)),
      chars(chars_of(line)),
      char_count(chars.size()),
      language(session.language),
      spans(line) {}

void LineTokenizer::reclaim_if_stale() {
  if (claimed_count_ == token_infos.size()) return;
  claimed_.clear();
  for (const auto& token : token_infos) claimed_.add(token->start, token->end);
  claimed_count_ = token_infos.size();
}

// A token whose start or last byte lies inside any earlier token is refused;
// since ranges may nest, that is the same as lying inside their union.
bool LineTokenizer::add_token(size_t start, size_t end, std::optional<TokenValue> value, std::string text) {
  reclaim_if_stale();
  if (claimed_.overlaps_an_end(start, end)) return false;
  token_infos.push_back(
      std::make_shared<TokenInfo>(TokenInfo{start, end, std::move(value), std::move(text), TokenStatus::Active}));
  claimed_.add(start, end);
  claimed_count_ = token_infos.size();
  return true;
}

void LineTokenizer::drop_valueless_and_sort() {
  const size_t before = token_infos.size();
  std::erase_if(token_infos, [](const TokenInfoRef& t) { return !t->token_type; });
  std::stable_sort(token_infos.begin(), token_infos.end(),
                   [](const TokenInfoRef& a, const TokenInfoRef& b) { return a->start < b->start; });
  // The dropped tokens no longer hold their ranges.
  if (token_infos.size() != before) claimed_count_ = static_cast<size_t>(-1);
}

// A line that is not UTF-8 gives no tokens. Its regex stages would find
// nothing in it anyway, while its case-changed copies, where ICU replaces
// the bad bytes, no longer line up with it.
bool LineTokenizer::tokenize() {
  if (!quelto::json::is_valid_utf8(line)) return false;
  run_stage(*this, language_tokinizer, "language_tokinizer");
  run_stage(*this, regex_tokinizer, "regex_tokinizer");
  run_stage(*this, alias_tokinizer, "alias_tokinizer");
  spans.sort();
  using Stage = std::pair<void (*)(LineTokenizer&), std::string_view>;
  for (const auto& [stage, name] : {Stage{update_token_variables, "update_token_variables"},
                                    Stage{dynamic_type_tokinizer, "dynamic_type_tokinizer"},
                                    Stage{rule_tokinizer, "rule_tokinizer"}}) {
    run_stage(*this, stage, name);
    if (over_allowance()) return false;
  }
  run_stage(*this, token_generator, "token_generator");
  run_stage(*this, token_cleaner, "token_cleaner");
  run_stage(*this, missing_token_adder, "missing_token_adder");
  return !token_infos.empty();
}

bool LineTokenizer::tokenize_reduced() {
  if (!quelto::json::is_valid_utf8(line)) return false;
  run_stage(*this, regex_tokinizer, "regex_tokinizer");
  run_stage(*this, alias_tokinizer, "alias_tokinizer");
  token_generator(*this);
  return !token_infos.empty();
}

std::vector<TokenInfoRef> tokenize_pattern_text(const CalcEngine& engine, CalcSession& session) {
  LineTokenizer tokenizer(engine, session);
  language_tokinizer(tokenizer);
  regex_tokinizer(tokenizer);
  alias_tokinizer(tokenizer);
  return std::move(tokenizer.token_infos);
}

}  // namespace tallivore
