// Texts that once cost the calculator far more than their size, shared by
// the benchmarks of the engine and of the command: lines that are not
// UTF-8, many variables named many times, and a pasted column of numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bench/calculator_setup.h"
#include "calculator/line_result.h"
#include "calculator/tallivore.h"

namespace quelto::bench {

// Bytes that are not UTF-8 right before a month name and zone names, which
// the calculator reads in case-changed copies of the line.
inline std::string ill_formed_lines() {
  return "\xe2\x82\xf8\xba" "may\n\xf4\x80\xf0" "ET\n\x80\x8d\xf0\x9f" "GMT\n5 \xff\xfe may + 1";
}

// Three-letter names the calculator reads as a plain word each (no unit,
// month, currency or constant), in the order of the alphabet.
inline std::vector<std::string> plain_names(size_t count) {
  std::vector<std::string> names;
  const tallivore::CalcEngine& engine = calculator_engine();
  for (char a = 'a'; a <= 'z' && names.size() < count; ++a)
    for (char b = 'a'; b <= 'z' && names.size() < count; ++b)
      for (char c = 'a'; c <= 'z' && names.size() < count; ++c) {
        const std::string name{a, b, c};
        if (engine.find_currency(name)) continue;
        const tallivore::CalcResult read = engine.run_text("en", name);
        const auto& line = read.lines.front();
        if (!line || line->tokens.size() != 1 || !line->tokens[0]->token_type ||
            !line->tokens[0]->token_type->get<tallivore::TokenValue::Text>())
          continue;
        names.push_back(name);
      }
  return names;
}

// Names that share their first token: "v0000", "v0001", ..., which the
// calculator reads as the word "v" and a number.
inline std::vector<std::string> numbered_names(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("v" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits);
  }
  return names;
}

// A line "name=1" for each of `names`, then 32 lines that each name 64 of
// those variables, apart by blanks (each sums to 64).
inline std::string many_variables_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "=1\n";
  for (size_t line = 0; line < 32; ++line) {
    for (size_t i = 0; i < 64; ++i) {
      if (i > 0) text += ' ';
      text += names[(line * 64 + i * 25) % names.size()];
    }
    text += '\n';
  }
  text.pop_back();
  return text;
}

// 1,600 plain names: 16,160 bytes without the line breaks.
inline std::string many_variables_text() { return many_variables_text(plain_names(1600)); }

// `count` amounts of two decimals ("123.45") apart by blanks.
inline std::string pasted_column(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    const size_t cents = 10000 + (i * 7919) % 90000;
    text += std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10);
  }
  return text;
}

}  // namespace quelto::bench
