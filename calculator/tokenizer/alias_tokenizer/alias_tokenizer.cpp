#include "calculator/tokenizer/alias_tokenizer/alias_tokenizer.h"

#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/atom_parser.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::tokinizer::alias_tokinizer";

// The value a replacement text gives: its one atom, or the text itself when
// it holds none. A replacement of several atoms gives nothing.
std::optional<TokenValue> resolve_replacement(const CalcEngine& engine, const std::string& replacement) {
  const auto atom_group = engine.token_parse_regex.find("atom");
  if (atom_group == engine.token_parse_regex.end()) return TokenValue::Text{replacement};
  auto atoms = parse_atom(engine, replacement, atom_group->second);
  if (atoms.empty()) return TokenValue::Text{replacement};
  if (atoms.size() == 1) return std::move(atoms.front().value);
  quelto::log::warn(kTarget, "{} has multiple atoms. It is not allowed", replacement);
  return std::nullopt;
}

void apply_aliases(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<AliasPattern>& aliases) {
  for (const auto& token : tokenizer.token_infos) {
    const std::string lowered = to_lower(token->original_text);
    for (const auto& alias : aliases) {
      if (!alias.pattern.is_match(lowered)) continue;
      if (auto value = resolve_replacement(engine, alias.replacement)) {
        token->token_type = std::move(*value);
        break;
      }
    }
  }
}

}  // namespace

void alias_tokinizer(LineTokenizer& tokenizer) {
  const CalcEngine& engine = tokenizer.engine;
  apply_aliases(engine, tokenizer, engine.alias_regex);
  // A language the configuration does not define has no aliases of its own.
  if (const auto own = engine.language_alias_regex.find(tokenizer.language); own != engine.language_alias_regex.end())
    apply_aliases(engine, tokenizer, own->second);
}

}  // namespace tallivore
