#include "calculator/tokenizer/variable_tokens.h"

#include <unordered_set>

#include "calculator/session.h"
#include "calculator/tokenizer/line_tokenizer.h"

namespace tallivore {
namespace {

struct VariableRun {
  size_t start = 0;
  size_t length = 0;
  VariableRef variable;
};

// A variable's name being matched token by token from `start`.
struct Attempt {
  VariableRef variable;
  size_t start = 0;
  size_t matched = 0;  // name tokens matched from `start` on
};

bool is_operator(const TokenInfo& token, char32_t character) {
  if (!token.token_type) return false;
  const auto* op = token.token_type->get<TokenValue::Operator>();
  return op != nullptr && op->character == character;
}

bool name_token_matches(const TokenInfo& token, const VariableInfo& variable, size_t at) {
  const TokenValueRef& name = variable.tokens[at];
  return name && token.equals_value(*name);
}

// A token that already stands for the variable is not made again: a name
// whose slot would take a variable would otherwise be replaced forever.
bool already_replaced(const TokenInfo& token, const VariableRef& variable) {
  if (!token.token_type) return false;
  const auto* held = token.token_type->get<TokenValue::Variable>();
  return held != nullptr && held->variable == variable;
}

// The earliest run; at one start the longest; then the first in key order.
bool better(const VariableRun& run, const std::optional<VariableRun>& best) {
  if (!best || run.start != best->start) return !best || run.start < best->start;
  if (run.length != best->length) return run.length > best->length;
  return variable_key(run.variable->tokens) < variable_key(best->variable->tokens);
}

// Each variable looks for the first run of tokens from the search start that
// spells its name: a mismatch restarts the name after the mismatching token,
// which is not tried as the name's first token. Of the runs found, the
// earliest wins; it is replaced and the search begins again.
//
// The variables are followed side by side in one walk over the tokens, in
// which a variable takes part only from a token its name may begin with
// (the session's index finds those). Since a replacement leaves the tokens
// before it as they were, the next search resumes at the replaced run,
// where each variable stands as the attempts begun before it left it.
class VariableScan {
 public:
  explicit VariableScan(LineTokenizer& tokenizer) : tokenizer_(tokenizer), session_(tokenizer.session) {}

  // The earliest run of a variable name from the search start, given that
  // the tokens before `resume` are as the last search saw them.
  std::optional<VariableRun> next(size_t resume) {
    forget_from(resume);
    const auto& tokens = tokenizer_.token_infos;
    std::optional<VariableRun> best;
    for (size_t j = resume; j < tokens.size(); ++j) {
      if (best && (open_.empty() || attempts_[open_.front()].start > best->start)) break;
      const TokenInfo& token = *tokens[j];
      advance_open(token, best);
      if (!best || best->start == j) begin_at(token, j, best);
      for (const VariableInfo* variable : failed_) busy_.erase(variable);
      failed_.clear();
    }
    return best;
  }

 private:
  // Drops what was learnt at and after `resume` and takes up again the
  // attempts that had reached it.
  void forget_from(size_t resume) {
    while (!attempts_.empty() && attempts_.back().start >= resume) attempts_.pop_back();
    while (!passed_over_.empty() && passed_over_.back().first >= resume) passed_over_.pop_back();
    open_.clear();
    busy_.clear();
    for (const auto& [at, variable] : passed_over_) busy_.insert(variable.get());
    const size_t longest = session_.variable_index.longest_name();
    size_t first = attempts_.size();
    while (first > 0 && attempts_[first - 1].start + longest > resume) --first;
    for (size_t i = first; i < attempts_.size(); ++i) {
      Attempt& attempt = attempts_[i];
      if (attempt.start + attempt.matched < resume) continue;
      attempt.matched = resume - attempt.start;
      open_.push_back(i);
      busy_.insert(attempt.variable.get());
    }
  }

  void advance_open(const TokenInfo& token, std::optional<VariableRun>& best) {
    size_t kept = 0;
    for (const size_t i : open_) {
      Attempt& attempt = attempts_[i];
      const VariableInfo& variable = *attempt.variable;
      if (!name_token_matches(token, variable, attempt.matched)) {
        failed_.push_back(&variable);
        continue;
      }
      if (++attempt.matched < variable.tokens.size()) {
        open_[kept++] = i;
        continue;
      }
      const VariableRun run{attempt.start, attempt.matched, attempt.variable};
      if (better(run, best)) best = run;
    }
    open_.resize(kept);
  }

  // The variables without an attempt under way that the token may begin.
  void begin_at(const TokenInfo& token, size_t j, std::optional<VariableRun>& best) {
    const auto begin = [&](const VariableRef& variable) {
      if (variable->tokens.empty() || busy_.contains(variable.get()) || !name_token_matches(token, *variable, 0))
        return;
      busy_.insert(variable.get());
      if (variable->tokens.size() > 1) {
        open_.push_back(attempts_.size());
        attempts_.push_back(Attempt{variable, j, 1});
      } else if (already_replaced(token, variable)) {
        passed_over_.emplace_back(j, variable);
      } else if (const VariableRun run{j, 1, variable}; better(run, best)) {
        best = run;
      }
    };
    const auto key = token.token_type ? VariableIndex::lookup_key(*token.token_type) : std::nullopt;
    if (key) {
      session_.variable_index.for_each_candidate(*key, begin);
    } else if (token.token_type) {  // a slot may equal any name's first token
      for (const auto& [name, variable] : session_.variables) begin(variable);
    }
  }

  LineTokenizer& tokenizer_;
  const CalcSession& session_;
  // The attempts of names of several tokens, in the order of their starts.
  std::vector<Attempt> attempts_;
  std::vector<size_t> open_;  // the attempts still matching, in the same order
  // Variables whose first run is a token already standing for them: they
  // take no further part in the search.
  std::vector<std::pair<size_t, VariableRef>> passed_over_;
  // Variables that may not begin at the current token: under way, done, or
  // passed over; and those whose attempt failed on it.
  std::unordered_set<const VariableInfo*> busy_;
  std::vector<const VariableInfo*> failed_;
};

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
  VariableScan scan(tokenizer);
  size_t resume = from;
  while (const auto run = scan.next(resume)) {
    tokenizer.add_replacement_work();
    if (tokenizer.over_allowance()) return;
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(run->start);
    const auto last = first + static_cast<std::ptrdiff_t>(run->length);
    const size_t start = (*first)->start;
    const size_t end = (*(last - 1))->end;
    tokenizer.spans.add_token_span(start, end, SpanKind::VariableUse);
    std::string text;
    for (auto it = first; it != last; ++it) text += (*it)->original_text;
    auto use = std::make_shared<TokenInfo>(
        TokenInfo{start, end, TokenValue::Variable{run->variable}, std::move(text), TokenStatus::Active});
    // A use of a one-token name takes its token's place without moving the
    // tokens after it.
    tokens.erase(first + 1, last);
    *first = std::move(use);
    resume = run->start;
  }
}

}  // namespace tallivore
