// `PreTokenizedString`: a text that arrives already cut into tokens. The
// tokens are indexed exactly as given (no rule ties them to the text) and the
// text is what gets stored. Its JSON form is stored inside documents:
//   {"text":"hello world","tokens":[{"offset_from":0,"offset_to":5,
//    "position":0,"text":"hello","position_length":1}, ...]}
// and is read leniently (keys in any order, unknown keys skipped, or the
// array forms [text, tokens] and [offset_from, offset_to, position, text,
// position_length]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/error.h"
#include "common/json/value.h"
#include "index_engine/tokenizer/token_stream.h"

namespace korvane {

struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;

  // Compact JSON, keys in the order shown above.
  nlohmann::ordered_json to_json() const;
  std::string to_json_text() const;

  static quelto::json::Result<PreTokenizedString> from_json(const quelto::json::Value& value);
  // The whole text must be the one JSON value (white space may follow).
  static quelto::json::Result<PreTokenizedString> from_json_text(std::string_view text);

  // PreTokenizedString { text: "…", tokens: [Token { … }, …] }
  std::string debug() const;

  bool operator==(const PreTokenizedString&) const = default;
};

quelto::json::Result<Token> token_from_json(const quelto::json::Value& value);

// A stream over its own copy of a pre-tokenized string: yields the tokens in
// list order, unchanged. Reading the token before the first `advance`, or
// after the stream is exhausted, is a programming fault and stops.
class PreTokenizedStream final : public TokenStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString source) : source_(std::move(source)) {}

  bool advance() override;
  const Token& token() const override;
  Token& token_mut() override;

 private:
  PreTokenizedString source_;
  int64_t current_ = -1;
};

}  // namespace korvane
