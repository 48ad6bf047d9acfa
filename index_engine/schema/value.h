// `Value`: one field value of a document — text, pre-tokenized text, u64,
// i64, f64, date, facet, bytes or a JSON object — and its binary form in the
// document store (numbers little-endian):
//   0 Str        VInt length, UTF-8 bytes
//   1 U64        8 bytes
//   2 I64        8 bytes, two's complement
//   3 Facet      encoded path as a length-prefixed string
//   4 Bytes      VInt length, bytes
//   5 Date       8 bytes, signed seconds since the epoch (fraction dropped)
//   6 F64        8 bytes, the order-preserving mapping of terms
//   7 0 PreTokStr  the pre-tokenized string's JSON as a length-prefixed string
//   8 JsonObject compact JSON text, no length: the reader takes one object
// Reading checks every length against the input and fails with an I/O error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "index_engine/common/error.h"
#include "index_engine/common/vint.h"
#include "index_engine/schema/date_time.h"
#include "index_engine/schema/facet.h"
#include "index_engine/tokenizer/pre_tokenized_string.h"

namespace korvane {

// A JSON object value; member order is the order of insertion or reading.
using JsonObject = nlohmann::ordered_json;

// The kinds are in the order of `Value`'s alternatives.
enum class ValueKind : uint8_t { Str, PreTokStr, U64, I64, F64, Date, Facet, Bytes, JsonObject };

class Value {
 public:
  // Text is UTF-8.
  static Value str(std::string text) { return make<std::string>(std::move(text)); }
  static Value pre_tok_str(PreTokenizedString text) { return make<PreTokenizedString>(std::move(text)); }
  static Value u64(uint64_t value) { return make<uint64_t>(value); }
  static Value i64(int64_t value) { return make<int64_t>(value); }
  static Value f64(double value) { return make<double>(value); }
  static Value date(DateTime value) { return make<DateTime>(value); }
  static Value facet(Facet value) { return make<Facet>(std::move(value)); }
  static Value from_bytes(std::span<const uint8_t> bytes) {
    return make<std::vector<uint8_t>>(bytes.begin(), bytes.end());
  }
  // Makes the value a text or a byte string, keeping the storage it has when
  // it is one already, and gives it to the caller to fill. Text is UTF-8.
  std::string& make_text() {
    if (!std::holds_alternative<std::string>(payload_)) payload_.emplace<std::string>();
    return *std::get_if<std::string>(&payload_);
  }
  std::vector<uint8_t>& make_bytes() {
    if (!std::holds_alternative<std::vector<uint8_t>>(payload_)) payload_.emplace<std::vector<uint8_t>>();
    return *std::get_if<std::vector<uint8_t>>(&payload_);
  }
  // `object` must be a JSON object; anything else stops the process.
  static Value json_object(JsonObject object);

  ValueKind kind() const { return static_cast<ValueKind>(payload_.index()); }

  // The content when the value is of that kind, else nullptr or none.
  const std::string* as_text() const { return std::get_if<0>(&payload_); }
  const PreTokenizedString* as_pre_tokenized_text() const { return std::get_if<PreTokenizedString>(&payload_); }
  std::optional<uint64_t> as_u64() const;
  std::optional<int64_t> as_i64() const;
  std::optional<double> as_f64() const;
  std::optional<DateTime> as_date() const;
  const Facet* as_facet() const { return std::get_if<Facet>(&payload_); }
  const std::vector<uint8_t>* as_bytes() const { return std::get_if<std::vector<uint8_t>>(&payload_); }
  const JsonObject* as_json() const { return std::get_if<JsonObject>(&payload_); }

  // Appends the binary form. Fails only for text that is not UTF-8 (the
  // reader could not take it back): InvalidData "stream did not contain
  // valid UTF-8" for a text or facet, Other "Failed to dump
  // Value::PreTokStr(_) to json." for a pre-tokenized string.
  IoResult<void> serialize_binary(std::vector<uint8_t>& out) const;
  // Reads one value and advances the cursor past it.
  static IoResult<Value> deserialize_binary(ByteCursor& cursor);

  // Str("ab"), U64(1), F64(1.0), Date(1970-01-01T00:00:00Z),
  // Facet(Facet(/a)), Bytes([0, 255]), JsonObject({"a": 1}), PreTokStr(...)
  std::string debug() const;

  bool operator==(const Value&) const = default;

 private:
  using Payload = std::variant<std::string, PreTokenizedString, uint64_t, int64_t, double, DateTime, Facet,
                               std::vector<uint8_t>, JsonObject>;
  template <class T, class... Args>
  Value(std::in_place_type_t<T> type, Args&&... args) : payload_(type, std::forward<Args>(args)...) {}
  template <class T, class... Args>
  static Value make(Args&&... args) {
    return Value(std::in_place_type<T>, std::forward<Args>(args)...);
  }

  Payload payload_;
};

}  // namespace korvane
