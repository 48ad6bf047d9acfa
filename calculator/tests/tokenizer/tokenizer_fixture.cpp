#include "calculator/tests/tokenizer/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include "calculator/builtin_config.h"
#include "calculator/text_case.h"

namespace tallivore {

void PrintTo(const HighlightSpan& span, std::ostream* out) {
  *out << "{" << span.start << ", " << span.end << ", kind " << int{span.kind} << "}";
}

}  // namespace tallivore

namespace tallivore::testing {
namespace {

using namespace std::chrono;

Regex compiled(const std::string& pattern) {
  auto regex = Regex::compile(pattern);
  EXPECT_TRUE(regex.has_value()) << pattern;
  return std::move(*regex);
}

std::vector<AliasPattern> aliases_of(const std::map<std::string, std::string>& table) {
  std::vector<AliasPattern> out;
  for (const auto& [key, replacement] : table) out.push_back({compiled("\\b" + key + "\\b"), replacement});
  return out;
}

std::vector<MonthPattern> months_of(const JsonLanguageConstant& language) {
  std::string long_names[13], short_names[13];
  for (const auto& [name, number] : language.long_months) long_names[number] = name;
  for (const auto& [name, number] : language.short_months) short_names[number] = name;
  std::vector<MonthPattern> out;
  for (uint8_t m = 1; m <= 12; ++m)
    out.push_back({compiled("\\b" + long_names[m] + "\\b|\\b" + short_names[m] + "\\b"), short_names[m],
                   long_names[m], m});
  return out;
}

class Recorder final : public quelto::log::Logger {
 public:
  explicit Recorder(std::shared_ptr<std::vector<LogRecorder::Line>> lines) : lines_(std::move(lines)) {}
  bool enabled(quelto::log::Level, std::string_view) const override { return true; }
  void log(const quelto::log::Record& r) override {
    lines_->push_back({r.level, std::string(r.target), std::string(r.message)});
  }
  void flush() override {}

 private:
  std::shared_ptr<std::vector<LogRecorder::Line>> lines_;
};

}  // namespace

const quelto::common::FixedClock& fixed_clock() {
  static const quelto::common::FixedClock clock(sys_days(2024y / March / 5) + 10h + 11min + 12s);
  return clock;
}

CalcEngine tokenizer_engine() {
  CalcEngine engine = CalcEngine::load_from_json(builtin_config_text());
  engine.clock = &fixed_clock();
  const JsonConstant& document = engine.json_data;
  for (const auto& [code, currency] : document.currencies)
    engine.currencies[to_lower(code)] = std::make_shared<CurrencyInfo>(currency);
  for (const auto& [alias, code] : document.currency_alias) engine.currency_alias[alias] = engine.currencies.at(code);
  engine.timezones = document.timezones;
  for (const auto& [group, texts] : document.parse)
    for (const auto& text : texts) engine.token_parse_regex[group].push_back(compiled(text));
  engine.alias_regex = aliases_of(document.alias);
  for (const auto& [code, language] : document.languages) {
    engine.language_alias_regex[code] = aliases_of(language.alias);
    engine.month_regex[code] = months_of(language);
    engine.word_group[code] = language.word_group;
    engine.constant_pair[code] = language.constant_pair;
  }
  return engine;
}

std::vector<std::string> TokenizedLine::info_texts() const {
  std::vector<std::string> out;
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
  if (const auto* money = value.get<TokenValue::Money>())
    return "MONEY " + TokenValue(TokenValue::Number{money->amount}).to_text() + " " +
           (money->currency ? money->currency->code : "none");
  return std::string(value.type_tag()) + " " + value.to_text();
}

TokenizedLine run_line(const CalcEngine& engine, std::string_view line, std::string_view language, Pipeline pipeline,
                       std::vector<VariableRef> variables) {
  TokenizedLine out;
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
  quelto::log::reset_for_tests();
  quelto::log::set_logger(std::make_unique<Recorder>(lines_));
  quelto::log::set_max_level(quelto::log::LevelFilter::Trace);
}

LogRecorder::~LogRecorder() { quelto::log::reset_for_tests(); }

std::vector<std::string> LogRecorder::messages() const {
  std::vector<std::string> out;
  for (const auto& line : *lines_) out.push_back(line.message);
  return out;
}

}  // namespace tallivore::testing
