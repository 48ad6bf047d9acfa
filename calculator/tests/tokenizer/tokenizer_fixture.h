// What the tokenizer tests share: an engine with the tables of the built-in
// configuration and a fixed clock, running a line through the tokenizer,
// and a logger that keeps what it is given.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/item.h"
#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "common/clock.h"
#include "common/log.h"

namespace tallivore {

// Spans print as {start, end, kind} in failure messages.
void PrintTo(const HighlightSpan& span, std::ostream* out);

}  // namespace tallivore

namespace tallivore::testing {

// 2024-03-05 10:11:12 UTC.
const quelto::common::FixedClock& fixed_clock();

// The built-in configuration's token patterns, months, constant words, word
// groups, currencies, zones and aliases, compiled; the clock fixed.
CalcEngine tokenizer_engine();

// A variable named by `words` (one Text token each) holding `data`.
VariableRef variable_holding(std::vector<std::string> words, AstNode data = AstNode());

// An expression that is one item of the given kind showing `value`.
AstNode item_node(TokenValue value, ItemTypeId id, std::string_view tag);

// One line in a session of its own; the session outlives the tokenizer.
struct TokenizedLine {
  std::unique_ptr<CalcSession> session;
  std::unique_ptr<LineTokenizer> tokenizer;

  const std::vector<TokenInfoRef>& infos() const { return tokenizer->token_infos; }
  // The values of the tokens, Removed ones included, as debug texts.
  std::vector<std::string> info_texts() const;
  // The values the parser reads, as display texts with their tags
  // ("NUMBER 5", "OPERATOR +").
  std::vector<std::string> value_texts() const;
};

enum class Pipeline { Full, Reduced, Pattern };

TokenizedLine run_line(const CalcEngine& engine, std::string_view line, std::string_view language = "en",
                       Pipeline pipeline = Pipeline::Full, std::vector<VariableRef> variables = {});

// "TAG text" of a value, as the tests compare values.
std::string tagged(const TokenValue& value);

// Keeps every record it is given while it is installed.
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  struct Line {
    quelto::log::Level level;
    std::string target;
    std::string message;
  };
  const std::vector<Line>& lines() const { return *lines_; }
  std::vector<std::string> messages() const;

 private:
  std::shared_ptr<std::vector<Line>> lines_;
};

}  // namespace tallivore::testing
