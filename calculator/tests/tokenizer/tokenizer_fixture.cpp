/*
 * Builds the engines, sessions and token lists that the tokenizer tests share, and turns tokens
 * into short texts they can compare. A test takes an engine with a fixed clock, passes a line
 * through one of three pipelines and reads the tokens from the returned object. Log capture works
 * through the process-wide logger, so one recorder should be alive at a time.
 */
#include "calculator/tests/tokenizer/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include "calculator/builtin_config.h"
#include "calculator/item.h"

namespace tallivore {

// GoogleTest finds this overload by argument-dependent lookup, so it must sit in the namespace of
// HighlightSpan and not in the testing one.
void PrintTo(const HighlightSpan& span, std::ostream* out) {
  *out << "{" << span.start << ", " << span.end << ", kind " << int{span.kind} << "}";
}

}  // namespace tallivore

namespace tallivore::testing {
namespace {

using namespace std::chrono;

// An item that only knows its kind and its value, enough for the stages
// that look into variables.
class HeldItem final : public CalcItem {
 public:
  // The tag is kept as a view, not copied, so the text behind it must outlive the item; a string
  // literal does.
  HeldItem(TokenValue value, ItemTypeId id, std::string_view tag) : value_(std::move(value)), id_(id), tag_(tag) {}
  std::string fmt_debug() const override { return "HeldItem(" + value_.debug() + ")"; }
  // Arithmetic is stubbed out: unary and binary operations give null and the numeric readings give
  // 0. A test that evaluates such an item gets no meaningful result.
  ItemRef apply_unary(bool) const override { return nullptr; }
  // True only if both sides are numbers with exactly the same double; any other pairing is
  // unequal.
  bool equals_value(const RawValue& other) const override {
    const auto* number = std::get_if<double>(&other);
    const auto* mine = value_.get<TokenValue::Number>();
    return number && mine && *number == mine->value;
  }
  TokenValue to_token_value() const override { return value_; }
  double operand_value(const CalcItem&) const override { return 0; }
  double raw_number() const override { return 0; }
  std::string_view type_tag() const override { return tag_; }
  ItemTypeId item_type_id() const override { return id_; }
  ItemRef apply_binary(const CalcEngine&, bool, const CalcItem&, Operation) const override { return nullptr; }
  std::string to_display_text(const CalcEngine&, const CalcSession&) const override { return value_.to_text(); }

 private:
  TokenValue value_;
  ItemTypeId id_;
  std::string_view tag_;
};

class Recorder final : public quelto::log::Logger {
 public:
  // The list is shared with the LogRecorder because the logger itself is handed over to the log
  // library. Neither side then depends on the other's lifetime.
  explicit Recorder(std::shared_ptr<std::vector<LogRecorder::Line>> lines) : lines_(std::move(lines)) {}
  bool enabled(quelto::log::Level, std::string_view) const override { return true; }
  void log(const quelto::log::Record& r) override {
    // Target and message are copied into strings, so the recorded lines stay readable after the
    // log call has returned.
    lines_->push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  void flush() override {}

 private:
  std::shared_ptr<std::vector<LogRecorder::Line>> lines_;
};

}  // namespace

const quelto::common::FixedClock& fixed_clock() {
  // A static object, so the pointer placed in each engine stays valid until the program ends.
  static const quelto::common::FixedClock clock(sys_days(2024y / March / 5) + 10h + 11min + 12s);
  return clock;
}

CalcEngine tokenizer_engine() {
  CalcEngine engine = CalcEngine::load_from_json(builtin_config_text());
  engine.clock = &fixed_clock();
  return engine;
}

// Each word becomes one Text token of the variable's name, in the given order, so a name of
// several words needs one entry per word.
VariableRef variable_holding(std::vector<std::string> words, AstNode data) {
  auto out = std::make_shared<VariableInfo>();
  for (auto& w : words) out->tokens.push_back(std::make_shared<TokenValue>(TokenValue::Text{std::move(w)}));
  out->data = std::make_shared<AstNode>(std::move(data));
  return out;
}

AstNode item_node(TokenValue value, ItemTypeId id, std::string_view tag) {
  return AstNode::Item{std::make_shared<HeldItem>(std::move(value), id, tag)};
}

std::vector<std::string> TokenizedLine::info_texts() const {
  std::vector<std::string> out;
  // Removed tokens stay in the list with a prefix, so a test can tell a token that was consumed
  // from one that was never made. A token without a type shows as "none".
  for (const auto& info : tokenizer->token_infos)
    out.push_back((info->status == TokenStatus::Removed ? "removed " : "") +
                  (info->token_type ? tagged(*info->token_type) : std::string("none")));
  return out;
}

std::vector<std::string> TokenizedLine::value_texts() const {
  std::vector<std::string> out;
  for (const auto& value : tokenizer->token_values) out.push_back(tagged(*value));
  return out;
}

// Money shows as amount and code: its display text is a JSON object.
std::string tagged(const TokenValue& value) {
  // The amount goes through the number formatting, giving texts such as "MONEY 10 USD". A money
  // value without a currency prints "none" in place of the code.
  if (const auto* money = value.get<TokenValue::Money>())
    return "MONEY " + TokenValue(TokenValue::Number{money->amount}).to_text() + " " +
           (money->currency ? money->currency->code : "none");
  return std::string(value.type_tag()) + " " + value.to_text();
}

TokenizedLine run_line(const CalcEngine& engine, std::string_view line, std::string_view language, Pipeline pipeline,
                       std::vector<VariableRef> variables) {
  TokenizedLine out;
  // The session is held on the heap inside the result, so its address does not change when the
  // TokenizedLine is moved. Text, language and variables are all set before a tokenizer is built
  // on it.
  out.session = std::make_unique<CalcSession>();
  out.session->load_text(line);
  out.session->choose_language(language);
  for (auto& variable : variables) out.session->store_variable(std::move(variable));
  if (pipeline == Pipeline::Pattern) {
    // Pattern tokens are kept in a tokenizer of their own so that the tests
    // read them the same way.
    auto tokens = tokenize_pattern_text(engine, *out.session);
    out.tokenizer = std::make_unique<LineTokenizer>(engine, *out.session);
    out.tokenizer->token_infos = std::move(tokens);
    return out;
  }
  out.tokenizer = std::make_unique<LineTokenizer>(engine, *out.session);
  if (pipeline == Pipeline::Full) {
    out.tokenizer->tokenize();
  } else {
    out.tokenizer->tokenize_reduced();
  }
  return out;
}

LogRecorder::LogRecorder() : lines_(std::make_shared<std::vector<Line>>()) {
  // Clears any logger left from before, then installs this one. The level is opened to Trace so
  // that nothing is filtered out; a test that wants less lowers it afterwards.
  quelto::log::reset_for_tests();
  quelto::log::set_logger(std::make_unique<Recorder>(lines_));
  quelto::log::set_max_level(quelto::log::LevelFilter::Trace);
}

// Puts the global logging state back, so later tests do not write into this recorder's list.
LogRecorder::~LogRecorder() { quelto::log::reset_for_tests(); }

std::vector<std::string> LogRecorder::messages() const {
  std::vector<std::string> out;
  for (const auto& line : *lines_) out.push_back(line.message);
  return out;
}

}  // namespace tallivore::testing
