/*
 * Runs the two pattern stages over one LineTokenizer, which carries the tokens and highlights from
 * parser to parser. The configuration supplies the patterns and the table below the functions that
 * read them, joined by group name. Both stages close with drop_valueless_and_sort, so a token
 * without a value holds its text only while its stage runs.
 */
#include "calculator/tokenizer/regex_tokenizer/regex_tokenizer.h"

#include <array>
#include <string_view>

#include "calculator/tallivore.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/line_tokenizer.h"
#include "calculator/tokenizer/regex_tokenizer/token_parsers.h"

namespace tallivore {
namespace {

struct ParserRow {
  std::string_view group;
  TokenParser parser;
};

// The run order: each group claims its text before the groups below it.
constexpr std::array<ParserRow, 11> kRegexTokenizerTable = {{
    {"comment", comment_regex_parser},
    {"field", field_regex_parser},
    {"money", money_regex_parser},
    {"atom", atom_regex_parser},
    {"percent", percent_regex_parser},
    {"timezone", timezone_regex_parser},
    {"time", time_regex_parser},
    {"number", number_regex_parser},
    {"text", text_regex_parser},
    {"whitespace", whitespace_regex_parser},
    {"operator", operator_regex_parser},
}};

}  // namespace

void language_tokinizer(LineTokenizer& tokenizer) {
  const CaseCopy lowered = CaseCopy::lower(tokenizer.line);
  month_name_parser(tokenizer.engine, tokenizer, lowered);
  tokenizer.drop_valueless_and_sort();
}

void regex_tokinizer(LineTokenizer& tokenizer) {
  for (const auto& row : kRegexTokenizerTable) {
    const auto group = tokenizer.engine.token_parse_regex.find(std::string(row.group));
    // A group the configuration leaves out is passed over, and its text stays open to the later
    // groups.
    if (group == tokenizer.engine.token_parse_regex.end()) continue;
    row.parser(tokenizer.engine, tokenizer, group->second);
  }
  tokenizer.drop_valueless_and_sort();
}

}  // namespace tallivore
