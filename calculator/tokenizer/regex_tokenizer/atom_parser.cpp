/*
 * Reads bracketed atoms out of a text and turns them into token values. `parse_atom` runs the
 * patterns and hands each match's kind and data to `atom_value`, which gives nothing for data it
 * cannot read. `atom_regex_parser` does this for the tokenizer's line and offers each atom as a
 * token.
 */
#include "calculator/tokenizer/regex_tokenizer/atom_parser.h"

#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"
#include "calculator/tokenizer/tools/clock_now.h"
#include "calculator/tokenizer/tools/number_text.h"
#include "calculator/tokenizer/tools/utf8_chars.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer::regex_tokinizer::atom";
constexpr uint64_t kSecondsPerDay = 86'400;

// Splits "12;eur" at the first semicolon into the amount "12" and the code "eur"; a further
// semicolon ends the code, and what follows it is ignored. Without a semicolon there is no value.
std::optional<TokenValue> money_atom(const CalcEngine& engine, std::string_view data) {
  const size_t split = data.find(';');
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view amount_text = data.substr(0, split);
  std::string_view code = data.substr(split + 1);
  code = code.substr(0, code.find(';'));
  const auto currency = engine.currencies.find(std::string(code));
  if (currency == engine.currencies.end()) {
    quelto::log::info(kTarget, "Currency information not found, {}", code);
    return std::nullopt;
  }
  const auto amount = read_float(amount_text);
  if (!amount) return std::nullopt;
  return TokenValue::Money{*amount, currency->second};
}

std::optional<TokenValue> atom_value(const CalcEngine& engine, std::string_view kind, std::string_view data) {
  if (kind == "OPERATOR") return TokenValue::Operator{first_char(data)};
  if (kind == "NUMBER") {
    const auto value = read_float(data);
    if (!value) return std::nullopt;
    return TokenValue::Number{*value, NumberKind::Decimal};
  }
  if (kind == "PERCENT") {
    const auto value = read_float(data);
    if (!value) return std::nullopt;
    return TokenValue::Percent{*value};
  }
  if (kind == "MONEY") return money_atom(engine, data);
  if (kind == "TIME") {
    const auto seconds = read_unsigned(data);
    // 86399 is the last second accepted and 86400 is refused; the bound also keeps the narrowing
    // to 32 bits lossless.
    if (!seconds || *seconds >= kSecondsPerDay) return std::nullopt;
    return TokenValue::Time{today_at(engine, static_cast<uint32_t>(*seconds)), current_zone(engine)};
  }
  quelto::log::info(kTarget, "Atom type not found, {}", kind);
  return std::nullopt;
}

}  // namespace

// Atoms come out pattern by pattern, so with several patterns they need not be in text order.
// Unreadable ones are skipped without a placeholder, so an empty result can also mean that atoms
// were there but none gave a value.
std::vector<Atom> parse_atom(const CalcEngine& engine, std::string_view text, const std::vector<Regex>& patterns) {
  std::vector<Atom> atoms;
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(text)) {
      const auto kind = match.named("ATOM");
      const auto data = match.named("DATA");
      if (!kind || !data) continue;
      auto value = atom_value(engine, kind->text, data->text);
      if (!value) continue;
      const RegexGroup whole = match.whole();
      atoms.push_back(Atom{std::move(*value), whole.start, whole.end, std::string(whole.text)});
    }
  }
  return atoms;
}

// The result of `add_token` is ignored: an atom whose range runs into an earlier token is dropped,
// and that token keeps the text. Offsets fit as they are, since the whole line is what was parsed.
void atom_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (auto& atom : parse_atom(engine, tokenizer.line, patterns))
    tokenizer.add_token(atom.start, atom.end, std::move(atom.value), std::move(atom.text));
}

}  // namespace tallivore
