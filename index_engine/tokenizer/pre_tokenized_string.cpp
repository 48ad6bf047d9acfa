/*
 * Converts pre-tokenized strings to and from JSON and streams their tokens. Reading goes from
 * parsed text to from_json, which describes the record as a list of fields whose callbacks store
 * straight into the result; token_from_json does the same for each list item. Errors are passed up
 * as values. The stream walks its own copy of the list by an index that starts at -1, so advance
 * must come before token.
 */
#include "index_engine/tokenizer/pre_tokenized_string.h"

#include <array>
#include <functional>

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

namespace json = quelto::json;
using json::FieldSpec;

// Separates two errors: a Signed value such as -1 is an integer that does not fit and gives
// "invalid value", while other kinds, such as 1.5, give "invalid type".
json::Result<size_t> read_usize(const json::Value& v) {
  if (v.kind == json::Kind::Unsigned) return static_cast<size_t>(v.unsigned_value);
  if (v.kind == json::Kind::Signed) return std::unexpected(json::invalid_value(v, "usize"));
  return std::unexpected(json::invalid_type(v, "usize"));
}

// The callback keeps a reference to out, so the variable must live as long as the returned field
// is in use.
FieldSpec size_field(std::string_view key, size_t& out) {
  return {key, FieldSpec::Presence::Required, [&out](const json::Value& v) -> json::Status {
            auto n = read_usize(v);
            if (!n) return std::unexpected(n.error());
            out = *n;
            return {};
          }};
}

FieldSpec string_field(std::string_view key, std::string& out) {
  return {key, FieldSpec::Presence::Required, [&out](const json::Value& v) -> json::Status {
            auto s = json::read_string(v);
            if (!s) return std::unexpected(s.error());
            out = std::move(*s);
            return {};
          }};
}

// An ordered_json keeps insertion order, so the order of these assignments is the order of the
// keys in the written text.
nlohmann::ordered_json token_to_json(const Token& token) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["offset_from"] = token.offset_from;
  out["offset_to"] = token.offset_to;
  out["position"] = token.position;
  out["text"] = token.text;
  out["position_length"] = token.position_length;
  return out;
}

}  // namespace

json::Result<Token> token_from_json(const json::Value& value) {
  Token token;
  // Listed in the order of the array form, so [0,2,7,"ab",3] sets offset_from 0, offset_to 2,
  // position 7, the text and position_length 3. The callbacks write into the local token, which is
  // returned only if the whole record was read.
  std::array<FieldSpec, 5> fields = {
      size_field("offset_from", token.offset_from), size_field("offset_to", token.offset_to),
      size_field("position", token.position),       string_field("text", token.text),
      size_field("position_length", token.position_length),
  };
  const json::RecordSpec record{"Token", json::ExtraValues::TrailingCharacters, true};
  if (auto s = json::read_record(value, record, fields); !s) return std::unexpected(s.error());
  return token;
}

nlohmann::ordered_json PreTokenizedString::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["text"] = text;
  auto list = nlohmann::ordered_json::array();
  for (const Token& token : tokens) list.push_back(token_to_json(token));
  out["tokens"] = std::move(list);
  return out;
}

std::string PreTokenizedString::to_json_text() const { return json::write_compact(to_json()); }

json::Result<PreTokenizedString> PreTokenizedString::from_json(const json::Value& value) {
  PreTokenizedString out;
  // Tokens are appended to the local result as they are read; if one fails, its error is returned
  // and the partial list is dropped.
  FieldSpec tokens_field{"tokens", FieldSpec::Presence::Required, [&out](const json::Value& v) -> json::Status {
                           return json::read_sequence(v, [&out](const json::Value& item) -> json::Status {
                             auto token = token_from_json(item);
                             if (!token) return std::unexpected(token.error());
                             out.tokens.push_back(std::move(*token));
                             return {};
                           });
                         }};
  std::array<FieldSpec, 2> fields = {string_field("text", out.text), std::move(tokens_field)};
  const json::RecordSpec record{"PreTokenizedString", json::ExtraValues::TrailingCharacters, true};
  if (auto s = json::read_record(value, record, fields); !s) return std::unexpected(s.error());
  return out;
}

json::Result<PreTokenizedString> PreTokenizedString::from_json_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return from_json(*value);
}

std::string PreTokenizedString::debug() const {
  std::vector<std::string> token_texts;
  token_texts.reserve(tokens.size());
  for (const Token& token : tokens) token_texts.push_back(token.debug());
  return quelto::common::DebugStruct("PreTokenizedString")
      .field("text", quelto::common::debug_quote(text))
      .field("tokens", quelto::common::debug_list(token_texts))
      .finish();
}

bool PreTokenizedStream::advance() {
  // With two tokens the index goes 0, 1, 2 and the results are true, true, false. Further calls
  // keep raising it, so the stream stays exhausted.
  current_ += 1;
  return current_ < static_cast<int64_t>(source_.tokens.size());
}

const Token& PreTokenizedStream::token() const {
  // Tested before the conversion to size_t, which would turn -1 into a huge index and report the
  // wrong fault.
  check(current_ >= 0, "TokenStream not initialized. You should call advance() at least once.");
  const auto index = static_cast<size_t>(current_);
  if (index >= source_.tokens.size())
    fatal("index out of bounds: the len is " + std::to_string(source_.tokens.size()) + " but the index is " +
          std::to_string(index));
  return source_.tokens[index];
}

// Goes through token to get the same checks. Casting const away is allowed because source_ is not
// const here, and edits reach only the stream's own copy.
Token& PreTokenizedStream::token_mut() { return const_cast<Token&>(std::as_const(*this).token()); }

}  // namespace korvane
