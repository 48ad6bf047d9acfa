// A parsed JSON document that remembers where each value ended, so that the
// record readers above it can report errors with a line and column, and that
// keeps object members in document order with repeated keys intact (records
// refuse a known key given twice; generic readers may choose otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quelto::json {

// Line counted from 1; column is the byte column (from 1) of the last byte
// read. A default Position (line 0) means "no position".
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const Position&) const = default;
};

enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  uint64_t unsigned_value = 0;  // Kind::Unsigned: every non-negative integer that fits u64
  int64_t signed_value = 0;     // Kind::Signed: negative integers that fit i64
  double float_value = 0.0;     // Kind::Float: fractions, exponents, and integers out of range;
                                // an infinity for a number too large for a double
  std::string string;
  std::vector<Value> items;     // Kind::Array
  std::vector<Member> members;  // Kind::Object, in document order, repeated keys kept
  Position end;                 // where the value's last byte was read

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_number() const {
    return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float;
  }

  // The last member named `key`, or nullptr.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_end;
  Value value;
};

// The same document as an nlohmann DOM with member order kept; when a key is
// repeated the later member wins.
nlohmann::ordered_json to_nlohmann(const Value& value);

}  // namespace quelto::json
