// Building an engine from a configuration document: each section is
// compiled into the engine's tables in a fixed order, since later sections
// are read with what earlier ones built (rule and unit patterns are
// tokenized with the token patterns, month names and aliases already in
// place). A faulty entry is logged and left out; only a document that
// cannot be read at all stops the program.
#include <cstdio>
#include <cstdlib>

#include "calculator/config/loader.h"

#include "calculator/session.h"
#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"
#include "common/log.h"

namespace tallivore {
namespace {

constexpr std::string_view kTarget = "tallivore::config";
constexpr std::string_view kSmallDate = "small_date";

// Keys are regular expressions, not plain words, and the added \b on either side anchors them at
// word boundaries. The list follows the byte order of the keys, since the table is a sorted map.
std::vector<AliasPattern> compile_aliases(const std::map<std::string, std::string>& table) {
  std::vector<AliasPattern> aliases;
  for (const auto& [key, replacement] : table) {
    auto pattern = Regex::compile("\\b" + key + "\\b");
    if (!pattern) {
      quelto::log::error(kTarget, "Alias parser error ({}) {}", key, pattern.error());
      continue;
    }
    aliases.push_back({std::move(*pattern), replacement});
  }
  return aliases;
}

// Each currency object is created here once, and aliases and rates later share that same object
// instead of making their own. Of two codes that differ only in case, the one sorting last wins:
// "usd" comes after "USD" and replaces it.
void load_currencies(CalcEngine& engine) {
  for (const auto& [code, currency] : engine.json_data.currencies)
    engine.currencies.insert_or_assign(to_lower(code), std::make_shared<CurrencyInfo>(currency));
}

// Currencies are named by their lower-case code, as written: no case
// folding here.
CurrencyRef currency_named(const CalcEngine& engine, const std::string& code) {
  // The engine's keys were lowered by load_currencies, so "usd" is found but "USD" is not. An
  // unknown code gives null, which the callers log and skip.
  const auto currency = engine.currencies.find(code);
  return currency == engine.currencies.end() ? nullptr : currency->second;
}

void load_currency_aliases(CalcEngine& engine) {
  for (const auto& [alias, code] : engine.json_data.currency_alias) {
    if (CurrencyRef currency = currency_named(engine, code)) {
      engine.currency_alias.insert_or_assign(alias, std::move(currency));
    } else {
      quelto::log::warn(kTarget, "'{}' currency not found at alias", code);
    }
  }
}

void load_currency_rates(CalcEngine& engine) {
  for (const auto& [code, rate] : engine.json_data.currency_rates) {
    if (CurrencyRef currency = currency_named(engine, code)) {
      // The rate is keyed by the currency object, not by its code, because convert_money looks it
      // up with the reference a money item carries.
      engine.currency_rate.insert_or_assign(std::move(currency), rate);
    } else {
      quelto::log::warn(kTarget, "'{}' currency not found at rate", code);
    }
  }
}

void load_token_patterns(CalcEngine& engine) {
  for (const auto& [group, texts] : engine.json_data.parse) {
    // Patterns keep their document order within the group, and one that does not compile is left
    // out without affecting the others.
    std::vector<Regex> patterns;
    for (const auto& text : texts) {
      auto pattern = Regex::compile(text);
      if (!pattern) {
        quelto::log::error(kTarget, "Token parse regex error ({}) {}", text, pattern.error());
        continue;
      }
      patterns.push_back(std::move(*pattern));
    }
    // The group is stored even when no pattern compiled, so it can be present with an empty list.
    engine.token_parse_regex.insert_or_assign(group, std::move(patterns));
  }
}

// Where several names carry one number, the one that sorts last wins.
void name_months(const std::map<std::string, uint8_t>& names, std::string (&month_names)[13]) {
  // The array has 13 slots so that a month number can index it directly, leaving slot 0 unused.
  // Numbers outside 1 to 12 must be rejected before the write below. The names arrive in byte
  // order, so with "sep" and "sept" both given as 9, "sept" is the one kept.
  for (const auto& [name, number] : names) {
    if (number < 1 || number > 12) {
      quelto::log::warn(kTarget, "Month not fetched. {}", number);
      continue;
    }
    month_names[number] = name;
  }
}

std::vector<MonthPattern> compile_months(const JsonLanguageConstant& language) {
  std::string long_names[13];
  std::string short_names[13];
  name_months(language.long_months, long_names);
  name_months(language.short_months, short_names);
  std::vector<MonthPattern> months;
  for (uint8_t month = 1; month <= 12; ++month) {
    // One pattern covers both spellings of a month, each with its own word boundaries, so either
    // name leads to the same entry.
    auto pattern = Regex::compile("\\b" + long_names[month] + "\\b|\\b" + short_names[month] + "\\b");
    if (!pattern) {
      quelto::log::error(kTarget, "Month parser error ({}) {}", long_names[month], pattern.error());
      continue;
    }
    // The month number is stored in the entry because a pattern that failed is skipped: the list
    // may then be shorter than twelve, and a position in it does not give the month.
    months.push_back({std::move(*pattern), short_names[month], long_names[month], month});
  }
  return months;
}

std::map<std::string, uint8_t> constant_words(const std::map<std::string, uint8_t>& table) {
  std::map<std::string, uint8_t> words;
  for (const auto& [word, code] : table) {
    // Only codes 1 to 11 are kept, so whoever reads the engine's table need not expect others.
    if (code < 1 || code > 11) {
      quelto::log::error(kTarget, "Constant type not parsed. {}", code);
      continue;
    }
    words.emplace(word, code);
  }
  return words;
}

void load_formats(CalcEngine& engine) {
  for (const auto& [code, language] : engine.json_data.languages) {
    // Works on a copy, so the document's own record keeps its language field empty while the
    // engine's copy carries the code.
    JsonFormat format = language.format;
    format.language = code;
    engine.format.insert_or_assign(code, std::move(format));
  }
}

// Every language gets its entry, even with no alias that compiles.
void load_language_aliases(CalcEngine& engine) {
  for (const auto& [code, language] : engine.json_data.languages)
    engine.language_alias_regex.insert_or_assign(code, compile_aliases(language.alias));
}

void load_month_words_and_constants(CalcEngine& engine) {
  for (const auto& [code, language] : engine.json_data.languages)
    engine.month_regex.insert_or_assign(code, compile_months(language));
  for (const auto& [code, language] : engine.json_data.languages)
    engine.word_group.insert_or_assign(code, language.word_group);
  for (const auto& [code, language] : engine.json_data.languages)
    engine.constant_pair.insert_or_assign(code, constant_words(language.constant_pair));
}

std::vector<TokenPattern> pattern_list(const CalcEngine& engine, const std::string& language,
                                       const std::vector<std::string>& texts) {
  // Gives exactly one pattern per text, in the same order, unlike the regex loaders above, which
  // drop entries that fail.
  std::vector<TokenPattern> patterns;
  for (const auto& text : texts) patterns.push_back(pretokenize_pattern(engine, language, text));
  return patterns;
}

void load_rules(CalcEngine& engine) {
  for (const auto& [code, language] : engine.json_data.languages) {
    std::vector<RuleEntry> rules;
    // Rules come out sorted by name, because the document keeps them in a map; only the texts
    // inside one rule keep their document order.
    for (const auto& [name, rule] : language.rules) {
      const auto function = find_rule_function(name);
      if (!function) {
        quelto::log::warn(kTarget, "Function not found : {}", name);
        continue;
      }
      rules.push_back({*function, name, pattern_list(engine, code, rule.rules)});
    }
    // Every language gets an entry, even with no usable rule. register_date_patterns depends on
    // this, since it does nothing for a language that has no entry.
    engine.rule.insert_or_assign(code, std::move(rules));
  }
}

// Unit patterns are read as English text whatever languages the document
// defines.
void load_units(CalcEngine& engine) {
  for (const auto& group : engine.json_data.types) {
    std::map<size_t, DynamicTypeRef> units;
    for (const auto& item : group.items) {
      // Both codes may be absent as far as the reader is concerned, but a unit needs them here.
      // Testing first is also what allows the two optionals to be dereferenced below.
      if (!item.upgrade_code || !item.downgrade_code) {
        quelto::log::warn(kTarget,
                          "Dynamic type {}:{} has missing calculation code. Please check upgrade_code and "
                          "downgrade_code fields",
                          group.name, item.index);
        continue;
      }
      auto unit = std::make_shared<DynamicType>();
      unit->group_name = group.name;
      unit->index = static_cast<size_t>(item.index);
      unit->format = item.format;
      unit->parse = pattern_list(engine, "en", item.parse);
      unit->upgrade_code = *item.upgrade_code;
      unit->downgrade_code = *item.downgrade_code;
      unit->names = item.names;
      unit->decimal_digits = item.decimal_digits;
      unit->use_fract_rounding = item.use_fract_rounding;
      unit->remove_fract_if_zero = item.remove_fract_if_zero;
      // Units are keyed by their index, not by list position, so gaps are allowed and a repeated
      // index keeps the later unit.
      units.insert_or_assign(unit->index, std::move(unit));
    }
    // A later group of the same name replaces the earlier one as a whole; their units are not
    // merged.
    engine.types.insert_or_assign(group.name, std::move(units));
  }
}

bool unit_defined(const CalcEngine& engine, const JsonTypeConversionItem& end) {
  // Looks in the engine's tables, not in the document, so a unit that load_units left out counts
  // as undefined.
  const auto group = engine.types.find(end.name);
  return group != engine.types.end() && group->second.contains(static_cast<size_t>(end.index));
}

void load_bridges(CalcEngine& engine) {
  for (const auto& bridge : engine.json_data.type_conversion) {
    const bool source = unit_defined(engine, bridge.source);
    const bool target = unit_defined(engine, bridge.target);
    // Both ends are checked before giving up, so a conversion with two undefined ends logs a
    // warning for each.
    if (!source) quelto::log::warn(kTarget, "{} type not defined", bridge.source.name);
    if (!target) quelto::log::warn(kTarget, "{} type not defined", bridge.target.name);
    if (!source || !target) continue;
    engine.type_conversion.push_back({bridge.source.name, bridge.source.index, bridge.target.name,
                                      bridge.target.index, bridge.to_source_calculation,
                                      bridge.to_target_calculation});
  }
}

}  // namespace

TokenPattern pretokenize_pattern(const CalcEngine& engine, const std::string& language, std::string_view text) {
  // A pattern is tokenized through a session of its own, with the language and text set before the
  // tokenizer runs. The engine is only read, so it must already hold the tables the tokenizer
  // consults.
  CalcSession session;
  session.choose_language(language);
  session.load_text(text);
  return tokenize_pattern_text(engine, session);
}

// Only the built-in document is ever loaded, so a document that cannot be
// read is a broken build, not an input error: the program stops.
CalcEngine CalcEngine::load_from_json(std::string_view document) {
  auto constant = read_json_constant(document);
  if (!constant) {
    std::fprintf(stderr, "JSON parse error: %s\n", constant.error().c_str());
    std::abort();
  }
  // The engine takes over the document first, because all the load steps below read from
  // engine.json_data.
  CalcEngine engine(std::move(*constant));
  // Must come before the currency aliases and rates: both look their currency up in the table
  // filled here, and would skip every entry if it were still empty.
  load_currencies(engine);
  engine.timezones = engine.json_data.timezones;
  engine.alias_regex = compile_aliases(engine.json_data.alias);
  load_formats(engine);
  load_currency_aliases(engine);
  load_currency_rates(engine);
  load_language_aliases(engine);
  load_token_patterns(engine);
  load_month_words_and_constants(engine);
  load_rules(engine);
  load_units(engine);
  // Must follow load_units, as a conversion is kept only when both of its units are already in
  // engine.types.
  load_bridges(engine);
  return engine;
}

void CalcEngine::register_date_patterns(const std::string& language, const std::vector<std::string>& texts) {
  // Tokenized before the rule list is touched, so the old entry stays in place until its
  // replacement is ready.
  auto patterns = pattern_list(*this, language, texts);
  const auto rules = rule.find(language);
  if (rules == rule.end()) return;
  // Removing the earlier entry makes a call replace the date patterns instead of adding to them:
  // after two calls only the second list is in force. An entry of this name that came from the
  // document is removed as well.
  std::erase_if(rules->second, [](const RuleEntry& entry) { return entry.name == kSmallDate; });
  // The new entry goes to the end of the list, behind the rules that load_rules placed in name
  // order.
  rules->second.push_back({small_date_function(), std::string(kSmallDate), std::move(patterns)});
}

}  // namespace tallivore
