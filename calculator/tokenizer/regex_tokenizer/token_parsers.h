// The token parsers of the regex stage. Each reads the named groups of every
// match of its group's patterns, makes one typed token value of them, adds
// it through `LineTokenizer::add_token` and, when the token was taken,
// highlights its parts. A match that cannot become a token is skipped.
#pragma once

#include <string_view>
#include <vector>

#include "calculator/regex.h"
#include "calculator/text_case.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

// A stretch found in a case-changed copy of `line`, as the stretch of the
// line it stands for.
RegexGroup in_original(const CaseCopy& copy, std::string_view line, const RegexGroup& found);

using TokenParser = void (*)(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);

// Month names of the tokenizer's language, found in `lowered` (the line
// lower-cased); texts are those of `lowered`, positions those of the line.
void month_name_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const CaseCopy& lowered);

void comment_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void money_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void percent_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void timezone_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void time_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void number_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void text_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void whitespace_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void operator_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
// Pattern slots ("{NUMBER:value}") and atoms ("[OPERATOR:*]").
void field_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);
void atom_regex_parser(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);

}  // namespace tallivore
