// The token parsers of the regex stage. Each reads the named groups of every
// match of its group's patterns, makes one typed token value of them, adds
// it through `LineTokenizer::add_token` and, when the token was taken,
// highlights its parts. A match that cannot become a token is skipped.
#pragma once

#include <string_view>
#include <vector>

#include "calculator/regex.h"

namespace tallivore {

class CalcEngine;
class LineTokenizer;

using TokenParser = void (*)(const CalcEngine& engine, LineTokenizer& tokenizer, const std::vector<Regex>& patterns);

// Month names of the tokenizer's language, found in `lowered` (the line
// lower-cased); positions and texts are those of `lowered`.
void month_name_parser(const CalcEngine& engine, LineTokenizer& tokenizer, std::string_view lowered);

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
