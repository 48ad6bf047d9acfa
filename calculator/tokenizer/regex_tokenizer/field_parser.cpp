// Pattern slots: {KIND:NAME} or {KIND:NAME:EXTRA} becomes a Field token
// carrying the slot, so that rule and unit patterns can be written as lines.
#include <string>

#include "calculator/tallivore.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer::regex_tokinizer::field";

// Copies the text, since a group only views the line it was found in while the field is kept in a
// token. A missing group stays distinct from one that matched empty text.
std::optional<std::string> optional_text(const std::optional<RegexGroup>& group) {
  if (!group) return std::nullopt;
  return std::string(group->text);
}

// The word list of a group of the line's language; none when the language
// or the group is missing.
const std::vector<std::string>* word_group(const CalcEngine& engine, const std::string& language,
                                           const std::string& group) {
  const auto groups = engine.word_group.find(language);
  if (groups == engine.word_group.end()) return nullptr;
  const auto words = groups->second.find(group);
  // The pointer leads into the engine's own table, so nothing is copied here; pattern_field copies
  // the list when it builds the slot.
  return words == groups->second.end() ? nullptr : &words->second;
}

// The slot a FIELD text names; none (and maybe a log line) when it names
// nothing.
std::optional<PatternField> pattern_field(const CalcEngine& engine, const std::string& language, std::string_view kind,
                                          std::string name, const std::optional<RegexGroup>& extra) {
  // Kinds are compared exactly, capitals included. These fixed kinds are tested before the
  // configured type groups, so a type group with one of these names is not reached. The extra part
  // is read for TEXT, DYNAMIC_TYPE and GROUP and ignored for the rest.
  if (kind == "TEXT") return PatternField::Text{std::move(name), optional_text(extra)};
  if (kind == "DATE_TIME") return PatternField::DateTime{std::move(name)};
  if (kind == "DATE") return PatternField::Date{std::move(name)};
  if (kind == "TIME") return PatternField::Time{std::move(name)};
  if (kind == "MONEY") return PatternField::Money{std::move(name)};
  if (kind == "PERCENT") return PatternField::Percent{std::move(name)};
  if (kind == "NUMBER") return PatternField::Number{std::move(name)};
  if (kind == "MONTH") return PatternField::Month{std::move(name)};
  if (kind == "DURATION") return PatternField::Duration{std::move(name)};
  if (kind == "TIMEZONE") return PatternField::Timezone{std::move(name)};
  if (kind == "DYNAMIC_TYPE") return PatternField::DynamicType{std::move(name), optional_text(extra)};
  if (kind == "GROUP") {
    // The extra part names the word list. When the language has no such list there is no slot, and
    // unlike an unknown kind this leaves no log line.
    const auto* words = word_group(engine, language, extra ? std::string(extra->text) : std::string());
    if (!words) return std::nullopt;
    return PatternField::Group{std::move(name), *words};
  }
  // A kind that is none of the above may still be the name of a type group, in which case the slot
  // carries that group's tags.
  const auto& type_group = engine.json_data.type_group;
  if (const auto tags = type_group.find(std::string(kind)); tags != type_group.end())
    return PatternField::TypeGroup{tags->second, std::move(name)};
  quelto::log::info(kTarget, "Field type not found, {}", kind);
  return std::nullopt;
}

}  // namespace

// For "{NUMBER:value}" the kind is NUMBER, the name is "value" and the extra part is absent, which
// gives a Number slot over the whole braces. The language matters only to GROUP slots, whose words
// differ by language.
void field_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns) {
  for (const auto& pattern : patterns) {
    for (const auto& match : pattern.captures_all(tokenizer.line)) {
      const auto kind = match.named("FIELD");
      const auto name = match.named("NAME");
      if (!kind || !name) continue;
      auto field = pattern_field(engine, tokenizer.language, kind->text, std::string(name->text), match.named("EXTRA"));
      if (!field) continue;
      const RegexGroup whole = match.whole();
      // The answer is not needed: no highlight follows, so a refused token leaves nothing to skip.
      tokenizer.add_token(whole.start, whole.end,
                          TokenValue::Field{std::make_shared<PatternField>(std::move(*field))},
                          std::string(whole.text));
    }
  }
}

}  // namespace tallivore
