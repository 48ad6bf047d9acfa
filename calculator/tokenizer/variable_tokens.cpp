#include "calculator/tokenizer/variable_tokens.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
// The search goes from token to token and asks the session's index which
// names the tokens from there spell; a variable is looked at only where the
// line spells its whole name, so the names that share a first token with it
// and part later cost nothing there. A variable's run there is its first
// when its own search begins the name there: when no attempt of its own
// that began within the name's length before is still under way or failed
// on that token. Whether such an attempt began is asked in the same way,
// and each answer is kept: it rests on the tokens up to its start alone.
// Since a replacement leaves the tokens before it as they were, the next
// search keeps the answers before the replaced run and looks again from
// the earliest start whose name could reach into it.
class VariableScan {
 public:
  VariableScan(LineTokenizer& tokenizer, size_t from)
      : tokens_(tokenizer.token_infos), index_(tokenizer.session.variable_index), from_(from) {}

  // The earliest run of a variable name from the search start, given that
  // the tokens before `resume` are as the last search saw them and held no
  // run.
  std::optional<VariableRun> next(size_t resume) {
    forget_from(resume);
    const size_t reach = std::max<size_t>(index_.longest_name(), 1) - 1;
    for (size_t j = std::max(from_, resume > reach ? resume - reach : 0); j < tokens_.size(); ++j)
      if (auto run = run_at(j)) return run;
    return std::nullopt;
  }

 private:
  void forget_from(size_t resume) {
    began_.erase(began_.lower_bound(resume), began_.end());
    std::erase_if(passed_over_, [resume](const auto& entry) { return entry.second >= resume; });
  }

  // The best of the variables' first runs that start at `j`.
  std::optional<VariableRun> run_at(size_t j) {
    std::optional<VariableRun> best;
    const auto probe_at = [&](size_t n) {
      return j + n < tokens_.size() ? VariableIndex::probe(*tokens_[j + n]) : VariableIndex::Probe{};
    };
    index_.for_each_spelt(probe_at, [&](const VariableRef& variable) {
      const size_t length = variable->tokens.size();
      if (!spells(*variable, j, length)) return;
      if (length == 1 ? sits_out(variable, j) : !begins_at(*variable, j)) return;
      if (const VariableRun run{j, length, variable}; better(run, best)) best = run;
    });
    return best;
  }

  // Do the `count` tokens from `start` equal the name's first ones?
  bool spells(const VariableInfo& variable, size_t start, size_t count) const {
    if (start + count > tokens_.size()) return false;
    for (size_t i = 0; i < count; ++i)
      if (!name_token_matches(*tokens_[start + i], variable, i)) return false;
    return true;
  }

  // A name of one token whose first run is a token already standing for it
  // takes no further part in the search.
  bool sits_out(const VariableRef& variable, size_t j) {
    if (const auto found = passed_over_.find(variable.get()); found != passed_over_.end() && found->second <= j)
      return true;
    if (!already_replaced(*tokens_[j], variable)) return false;
    passed_over_.try_emplace(variable.get(), j);
    return true;
  }

  // Does the variable's own search begin its name (of several tokens) at
  // `start`? The answers this one rests on, at earlier starts, are found
  // first, on a stack of its own in place of recursion: a line may chain
  // many.
  bool begins_at(const VariableInfo& variable, size_t start) {
    if (!name_token_matches(*tokens_[start], variable, 0)) return false;
    const size_t reach = variable.tokens.size() - 1;
    pending_.assign(1, start);
    while (!pending_.empty()) {
      const size_t at = pending_.back();
      if (known(variable, at)) {
        pending_.pop_back();
        continue;
      }
      bool begins = true;
      bool waiting = false;
      for (size_t earlier = std::max(from_, at > reach ? at - reach : 0); earlier < at && begins; ++earlier) {
        // An attempt begun at `earlier` that has matched up to `at`.
        if (!spells(variable, earlier, at - earlier)) continue;
        const std::optional<bool> began = known(variable, earlier);
        if (!began) {
          pending_.push_back(earlier);
          waiting = true;
          break;
        }
        begins = !*began;
      }
      if (waiting) continue;
      began_[at].emplace(&variable, begins);
      pending_.pop_back();
    }
    return *known(variable, start);
  }

  std::optional<bool> known(const VariableInfo& variable, size_t at) const {
    const auto there = began_.find(at);
    if (there == began_.end()) return std::nullopt;
    const auto found = there->second.find(&variable);
    if (found == there->second.end()) return std::nullopt;
    return found->second;
  }

  const std::vector<TokenInfoRef>& tokens_;
  const VariableIndex& index_;
  const size_t from_;
  // By start, whether each variable asked about begins its name there.
  std::map<size_t, std::unordered_map<const VariableInfo*, bool>> began_;
  std::vector<size_t> pending_;
  // Names of one token whose first run stands for them already, and where.
  std::unordered_map<const VariableInfo*, size_t> passed_over_;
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
  VariableScan scan(tokenizer, from);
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
