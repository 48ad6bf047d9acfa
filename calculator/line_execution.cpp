// Running a calculation line by line: tokenize, parse, evaluate, format.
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

std::optional<CalcLineResult> run_line(const CalcEngine& engine, CalcSession& session) {
  const std::string& text = session.current_line();
  quelto::log::debug(kTarget, "> {}", text);
  if (text.empty()) return std::nullopt;
  LineTokenizer tokenizer(engine, session);
  if (!tokenizer.tokenize()) return std::nullopt;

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

const size_t kMaxLineBytes = 2048;
const size_t kMaxTextBytes = 16384;
const size_t kQuadraticFromBytes = 256;

CalcResult CalcEngine::run_text(std::string_view language, std::string_view text) const {
  CalcSession session;
  session.load_text(text);
  session.choose_language(language);
  return run_session(session);
}

CalcResult CalcEngine::run_session(CalcSession& session) const {
  CalcResult result;
  if (session.line_index >= session.lines.size()) return result;
  result.status = true;
  size_t text_bytes = 0;
  for (;;) {
    // A line too long to read is passed over and does not count against
    // the text; once the lines read exceed the text's limit, no more are.
    const size_t line_bytes = session.current_line().size();
    if (line_bytes <= kMaxLineBytes)
      text_bytes += line_bytes <= kQuadraticFromBytes ? line_bytes : line_bytes * line_bytes / kQuadraticFromBytes;
    const bool within = line_bytes <= kMaxLineBytes && text_bytes <= kMaxTextBytes;
    result.lines.push_back(within ? run_line(*this, session) : std::nullopt);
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
