// Draining token streams in tests.
#pragma once

#include <string>
#include <vector>

#include "index_engine/tokenizer/text_analyzer.h"
#include "index_engine/tokenizer/token_stream.h"

namespace korvane::testing {

// Collects what a stream or analyser yields into vectors that tests can compare: drain takes the
// tokens left in a stream, copying each because a stream may reuse one token object, and analyse
// keeps only their texts.
inline std::vector<Token> drain(TokenStream& stream) {
  std::vector<Token> tokens;
  stream.process([&](const Token& token) { tokens.push_back(token); });
  return tokens;
}

inline std::vector<std::string> texts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& token : tokens) out.push_back(token.text);
  return out;
}

inline std::vector<std::string> analyse(const TextAnalyzer& analyzer, std::string_view text) {
  auto stream = analyzer.token_stream(text);
  return texts(drain(*stream));
}

}  // namespace korvane::testing
