// Reading typed records out of parsed JSON with the fixed error texts that
// stored files report:
//   "missing field `k`", "duplicate field `k`",
//   "unknown variant `x`, expected one of `a`, `b`, `c`",
//   "invalid type: string \"x\", expected u32",
//   "invalid value: integer `-1`, expected u32",
//   "invalid length 1, expected struct Footer with 2 elements".
// A record is read from an object (keys in any order, unknown keys skipped,
// a known key twice refused, required keys checked in member order) or from
// an array of its values in member order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/json/error.h"
#include "common/json/value.h"

namespace quelto::json {

// How the found value is named in "invalid type" texts: "null",
// "boolean `true`", "integer `2`", "floating point `1.5`", "string \"a\"",
// "sequence", "map".
std::string describe(const Value& value);

// Errors positioned at the end of `at`.
JsonError error_at(const Value& at, std::string message);
JsonError invalid_type(const Value& found, std::string_view expected);
JsonError invalid_value(const Value& found, std::string_view expected);
JsonError invalid_length(const Value& at, size_t length, std::string_view expected);
JsonError missing_field(const Value& record, std::string_view key);
JsonError unknown_variant(const Value& at, std::string_view name,
                          std::span<const std::string_view> variants);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`" (after "expected ").
std::string expected_variants(std::span<const std::string_view> variants);

// Primitive readers. Integers must be integral and in range ("-0" is 0);
// floats accept any number a double holds (one that underflows reads as 0).
// A number too large for a double is refused by every reader with
// "number out of range". Expectation names follow the target type ("u32", "a boolean").
Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
Result<uint8_t> read_u8(const Value& v);
Result<uint16_t> read_u16(const Value& v);
Result<uint32_t> read_u32(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<int32_t> read_i32(const Value& v);
Result<int64_t> read_i64(const Value& v);
Result<double> read_f64(const Value& v);
Result<float> read_f32(const Value& v);

// What may stand beside a variant's name in the object form.
enum class UnitPayload : uint8_t { NullOrEmptyObject, NullOnly };

// An enumeration given as one of `variants` by name, or as an object with
// that name as its only key and null (or, where `payload` allows, an empty
// object) as value. Returns the variant's index.
Result<size_t> read_variant(const Value& v, std::span<const std::string_view> variants,
                            UnitPayload payload = UnitPayload::NullOrEmptyObject);

// One member of a record.
struct FieldSpec {
  enum class Presence : uint8_t {
    Required,           // missing: "missing field `k`" (object) / invalid length (array)
    Optional,           // missing in an object or at the end of an array: on_missing
    OptionalInObject,   // like Optional in an object, required in an array
  };
  std::string_view key;
  Presence presence = Presence::Required;
  std::function<Status(const Value&)> read;
  std::function<void()> on_missing = [] {};
};

// What an array with more values than the record reports.
enum class ExtraValues : uint8_t {
  TrailingCharacters,  // "trailing characters" at the first extra value
  InSequence,          // "invalid length N, expected k elements in sequence"
};

struct RecordSpec {
  std::string_view name;  // "Footer" gives "struct Footer" in texts
  ExtraValues extra = ExtraValues::TrailingCharacters;
  bool accept_array = true;
};

// Reads `v` as the record: every member's `read` is called at most once, in
// document order for objects and array order for arrays, and the first error
// in that order is returned.
Status read_record(const Value& v, const RecordSpec& record, std::span<FieldSpec> fields);

// Reads an array whose every element is read by `read_element`.
Status read_sequence(const Value& v, const std::function<Status(const Value&)>& read_element);

}  // namespace quelto::json
