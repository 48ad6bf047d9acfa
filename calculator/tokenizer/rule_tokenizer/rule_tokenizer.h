// The rule stage: whole phrases of a line take their meaning from the
// rules of the line's language ("10% of 200", "3 hours", "5 usd to eur").
// The first run of tokens that fits a rule pattern is handed, slot by slot,
// to the rule's function, and the single token the function makes replaces
// the run; the replaced tokens stay in the list, Removed. Passes over the
// rules repeat until one applies nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calculator/tokenizer/rule_tokenizer/rule_fields.h"
#include "calculator/types.h"

namespace tallivore {

class LineTokenizer;

// The outcome of one scan of a line for one pattern.
struct RuleMatch {
  size_t total = 0;    // slots of the pattern
  size_t matched = 0;  // slots matched when the scan stopped; full when equal to total
  size_t start = 0;    // index of the token where the run begins
  size_t end = 0;      // index just past the last token looked at
  RuleFields fields;

  bool full() const { return matched == total; }
};

// Finds the first run of tokens that fits the pattern. Removed tokens and
// tokens without a value are passed over; a token that breaks the run is
// not tried again as the pattern's first slot. `rule_name` only names the
// rule in the log.
RuleMatch match_rule_pattern(std::string_view rule_name, const TokenPattern& pattern,
                             const std::vector<TokenInfoRef>& tokens);

// The same scan without the log line; the unit stage matches its patterns
// with it.
RuleMatch match_token_pattern(const TokenPattern& pattern, const std::vector<TokenInfoRef>& tokens);

// Whether a line token fits a pattern token: a variable through its value.
bool token_fits(const TokenInfo& token, const TokenInfo& pattern_token);

// The words the line's Active tokens hold, kept current while a stage
// replaces runs. A pattern slot that demands a word (a fixed word, or one of
// a word group) fits only a Text token with that word, so a pattern one of
// whose demanded words no Active token holds cannot match anywhere, and the
// scan of the whole line is left out. The rule and unit stages scan the
// line for every pattern on every pass; with the word check, a long line of
// repeated phrases is scanned only for the patterns whose words it holds.
// A variable token, or a slot token typed into the line, may fit a word slot
// whatever its text: while the line holds one, every pattern is scanned.
class ActiveWords {
 public:
  explicit ActiveWords(const std::vector<TokenInfoRef>& tokens);

  // A token about to be marked Removed, and a token just inserted.
  void removing(const TokenInfo& token);
  void inserted(const TokenInfo& token);

  // False only when the pattern cannot fit any run of the line.
  bool may_match(const TokenPattern& pattern) const;

 private:
  void count(const TokenInfo& token, int by);
  bool holds(std::string_view word) const;

  std::unordered_map<std::string, size_t> words_;  // lower-cased word -> Active Text tokens
  size_t wildcards_ = 0;                           // Active variable and slot tokens
};

void rule_tokinizer(LineTokenizer& tokenizer);

}  // namespace tallivore
