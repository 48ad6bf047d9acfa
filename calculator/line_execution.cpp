// Running a calculation line by line: tokenize, parse, evaluate, format.
#include <algorithm>
#include <memory>

#include "calculator/compiler/evaluator.h"
#include "calculator/item.h"
#include "calculator/session.h"
#include "calculator/syntax/parser.h"
#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore";

bool debug_enabled() { return quelto::log::level_enabled(quelto::log::Level::Debug); }

// Parses the tokenizer's values: an assignment, else an expression.
ParseResult parse_values(CalcSession& session, const std::vector<TokenValueRef>& values) {
  quelto::log::debug(kTarget, " > parse starting");
  SyntaxCursor cursor{session, values, 0};
  ParseResult parsed = parse_line(cursor);
  if (!parsed) {
    quelto::log::debug(kTarget, " > parse Err");
    quelto::log::info(kTarget, "Syntax parse error, {}", parsed.error());
  } else if (debug_enabled()) {
    quelto::log::debug(kTarget, " > parse Ok {}", (*parsed)->debug());
  }
  return parsed;
}

// Runs the current line with an allowance of tokenizer work; `work` tells
// what it took.
std::optional<CalcLineResult> run_line(const CalcEngine& engine, CalcSession& session, size_t allowance,
                                       size_t& work) {
  const std::string& text = session.current_line();
  quelto::log::debug(kTarget, "> {}", text);
  work = 0;
  if (text.empty()) return std::nullopt;
  LineTokenizer tokenizer(engine, session);
  tokenizer.work_allowance = allowance;
  const bool tokenized = tokenizer.tokenize();
  work = tokenizer.work;
  if (!tokenized) return std::nullopt;

  CalcLineResult line;
  const ParseResult parsed = parse_values(session, tokenizer.token_values);
  if (!parsed) {
    line.result = std::unexpected(parsed.error());
  } else if (auto value = evaluate_ast(engine, *parsed); !value) {
    line.result = std::unexpected(value.error());
  } else {
    const auto* item = (*value)->get<AstNode::Item>();
    std::string output = item && item->item ? item->item->to_display_text(engine, session) : std::string();
    line.result = std::pair{std::move(output), std::move(*value)};
  }
  line.token_values = std::move(tokenizer.token_values);
  line.spans = tokenizer.spans.spans();
  line.tokens = std::move(tokenizer.token_infos);
  return line;
}

}  // namespace

const size_t kMaxLineBytes = 28 << 10;
const size_t kMaxTextBytes = 40 << 10;
const size_t kLineCostBytes = 10;
const size_t kWorkPerByte = 100;

// A line costs at least the bytes it takes in the text, its line break
// included, so no line that starts past the text's limit is reached: the
// rest of the text is not even split into lines.
CalcResult CalcEngine::run_text(std::string_view language, std::string_view text) const {
  CalcSession session;
  session.load_text(text.substr(0, std::min(text.size(), kMaxTextBytes + 1)));
  session.choose_language(language);
  return run_session(session);
}

CalcResult CalcEngine::run_session(CalcSession& session) const {
  CalcResult result;
  if (session.line_index >= session.lines.size()) return result;
  result.status = true;
  size_t left = kMaxTextBytes;
  for (;;) {
    // The line that takes the text past its limit, by its length or by its
    // work, answers nothing, and the lines after it are not visited.
    const size_t line_bytes = session.current_line().size();
    if (line_bytes + kLineCostBytes > left) {
      result.lines.emplace_back();
      break;
    }
    left -= line_bytes + kLineCostBytes;
    if (line_bytes > kMaxLineBytes) {
      result.lines.emplace_back();
    } else {
      const size_t allowance = left * kWorkPerByte;
      size_t work = 0;
      result.lines.push_back(run_line(*this, session, allowance, work));
      if (work > allowance) break;
      left -= (work + kWorkPerByte - 1) / kWorkPerByte;
    }
    if (session.line_index + 1 >= session.lines.size()) break;
    ++session.line_index;
  }
  return result;
}

std::expected<double, std::string> CalcEngine::eval_single_expression(std::string_view text) const {
  CalcSession session;
  session.load_text(text);
  session.choose_language("en");
  if (session.lines.size() > 1) return std::unexpected(std::string("Multiline calculation not supported"));
  quelto::log::debug(kTarget, "> {}", session.current_line());
  if (session.current_line().empty()) return std::unexpected(std::string("Calculation empty"));
  LineTokenizer tokenizer(*this, session);
  if (!tokenizer.tokenize_reduced()) return std::unexpected(std::string("Syntax error"));
  const ParseResult parsed = parse_values(session, tokenizer.token_values);
  if (!parsed) return std::unexpected(parsed.error());
  auto value = evaluate_ast(*this, *parsed);
  if (!value) return std::unexpected(value.error());
  const auto* item = (*value)->get<AstNode::Item>();
  if (!item || !item->item) return std::unexpected(std::string("Number not found"));
  return item->item->raw_number();
}

}  // namespace tallivore
