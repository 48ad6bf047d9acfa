/*
 * Converts parsed Values into typed results and words the errors for those that do not fit. The
 * scalar readers check the kind and range of one Value, read_variant maps a name to an index, and
 * read_record and read_sequence walk containers and hand each part to functions the caller
 * supplies. Most errors go through error_at, which places them at the end of the offending value.
 * The first error stops the reading, but whatever the callbacks stored before it stays stored, so
 * a caller should not use a record after a failure.
 */
#include "common/json/record.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/debug_text.h"

namespace quelto::json {
namespace {

std::string float_text(double d) {
  // Floats are named the way they read back: integral values keep ".0".
  return common::debug_f64(d);
}

// A number too large for a double: refused wherever a value is read.
bool out_of_range(const Value& v) { return v.kind == Kind::Float && !std::isfinite(v.float_value); }

// Has the Syntax category, unlike the errors from error_at, although it is raised only when a
// value is read and not while parsing.
JsonError number_out_of_range(const Value& v) {
  return JsonError{"number out of range", v.end, ErrorCategory::Syntax};
}

// Accepts only the integer kinds. For u8, 256 is an invalid value, but `1.0` is an invalid type,
// because it was parsed as Float. An integer beyond 64 bits is also a Float by now and gets the
// invalid type text.
template <class T>
Result<T> read_integer(const Value& v, std::string_view name) {
  if (v.kind == Kind::Unsigned) {
    if (v.unsigned_value <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(v.unsigned_value);
    return std::unexpected(invalid_value(v, name));
  }
  if (v.kind == Kind::Signed) {
    // Any integer in the target's range, "-0" in an unsigned one included.
    const int64_t i = v.signed_value;
    // The two branches keep the comparisons free of sign trouble. For an unsigned target, i >= 0
    // must be tested before the cast: -1 cast to uint64_t is 18446744073709551615 and would pass
    // as a u64.
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
          i <= static_cast<int64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(i);
    } else {
      if (i >= 0 && static_cast<uint64_t>(i) <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return static_cast<T>(i);
    }
    return std::unexpected(invalid_value(v, name));
  }
  return std::unexpected(invalid_type(v, name));
}

// For the name "Footer" and a count of 2 this gives "struct Footer with 2 elements"; just a count
// of 1 takes the singular.
std::string record_expectation(const RecordSpec& record, size_t count) {
  return "struct " + std::string(record.name) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

}  // namespace

std::string describe(const Value& value) {
  // There is no default case, so a compiler can warn when a new Kind is not handled; the return
  // after the switch serves only a kind outside the enumeration.
  switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Kind::Signed: return "integer `" + std::to_string(value.signed_value) + "`";
    case Kind::Float: return "floating point `" + float_text(value.float_value) + "`";
    case Kind::String: return "string " + common::debug_quote(value.string);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

JsonError error_at(const Value& at, std::string message) {
  return JsonError{std::move(message), at.end, ErrorCategory::Data};
}

// The range test comes first, so 1e400 where a string is expected reports "number out of range"
// and the text never shows an infinity. invalid_value does the same.
JsonError invalid_type(const Value& found, std::string_view expected) {
  if (out_of_range(found)) return number_out_of_range(found);
  return error_at(found, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

JsonError invalid_value(const Value& found, std::string_view expected) {
  if (out_of_range(found)) return number_out_of_range(found);
  return error_at(found, "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

JsonError invalid_length(const Value& at, size_t length, std::string_view expected) {
  return error_at(at, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// The position is the end of the whole record, since an absent key has no place of its own.
JsonError missing_field(const Value& record, std::string_view key) {
  return error_at(record, "missing field `" + std::string(key) + "`");
}

// Gives the text that follows "expected ", except for an empty list, whose text is a clause of its
// own. unknown_variant therefore handles that case before it calls this.
std::string expected_variants(std::span<const std::string_view> variants) {
  if (variants.empty()) return "there are no variants";
  auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (variants.size() == 1) return quoted(variants[0]);
  if (variants.size() == 2) return quoted(variants[0]) + " or " + quoted(variants[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i) out += ", ";
    out += quoted(variants[i]);
  }
  return out;
}

JsonError unknown_variant(const Value& at, std::string_view name,
                          std::span<const std::string_view> variants) {
  if (variants.empty())
    return error_at(at, "unknown variant `" + std::string(name) + "`, there are no variants");
  return error_at(at, "unknown variant `" + std::string(name) + "`, expected " +
                          expected_variants(variants));
}

// Nothing is converted: 0, 1 and the string "true" are refused.
Result<bool> read_bool(const Value& v) {
  if (v.kind != Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

Result<std::string> read_string(const Value& v) {
  if (v.kind != Kind::String) return std::unexpected(invalid_type(v, "a string"));
  return v.string;
}

Result<uint8_t> read_u8(const Value& v) { return read_integer<uint8_t>(v, "u8"); }
Result<uint16_t> read_u16(const Value& v) { return read_integer<uint16_t>(v, "u16"); }
Result<uint32_t> read_u32(const Value& v) { return read_integer<uint32_t>(v, "u32"); }
Result<uint64_t> read_u64(const Value& v) { return read_integer<uint64_t>(v, "u64"); }
Result<int32_t> read_i32(const Value& v) { return read_integer<int32_t>(v, "i32"); }
Result<int64_t> read_i64(const Value& v) { return read_integer<int64_t>(v, "i64"); }

// Integers are accepted and rounded to the nearest double when they need more than 53 bits:
// 9007199254740993 reads as 9007199254740992.
Result<double> read_f64(const Value& v) {
  if (out_of_range(v)) return std::unexpected(number_out_of_range(v));
  switch (v.kind) {
    case Kind::Unsigned: return static_cast<double>(v.unsigned_value);
    case Kind::Signed: return static_cast<double>(v.signed_value);
    case Kind::Float: return v.float_value;
    default: return std::unexpected(invalid_type(v, "f64"));
  }
}

// Integers go straight to float, so they are rounded once and not first to a double: 16777217
// reads as 16777216.
Result<float> read_f32(const Value& v) {
  if (out_of_range(v)) return std::unexpected(number_out_of_range(v));
  switch (v.kind) {
    case Kind::Unsigned: return static_cast<float>(v.unsigned_value);
    case Kind::Signed: return static_cast<float>(v.signed_value);
    case Kind::Float: return static_cast<float>(v.float_value);
    default: return std::unexpected(invalid_type(v, "f32"));
  }
}

Result<size_t> read_variant(const Value& v, std::span<const std::string_view> variants, UnitPayload payload_form) {
  const std::string* name = nullptr;
  const Value* at = &v;
  if (v.kind == Kind::String) {
    name = &v.string;
  } else if (v.kind == Kind::Object) {
    // Members are counted, not distinct keys, so an object that repeats one valid name is refused
    // as well.
    if (v.members.size() != 1)
      return std::unexpected(error_at(v, "invalid value: map, expected map with a single key"));
    name = &v.members[0].key;
    const Value& payload = v.members[0].value;
    const bool unit = payload.is_null() || (payload_form == UnitPayload::NullOrEmptyObject && payload.is_object() &&
                                            payload.members.empty());
    // The payload is judged before the name is looked up, so an unknown name with a payload of 1
    // reports the payload's type and not the unknown variant.
    if (!unit) return std::unexpected(invalid_type(payload, "unit variant"));
  } else {
    return std::unexpected(invalid_type(v, "string or map"));
  }
  // Names must match exactly, case included. The index is that of the first match, so the order of
  // `variants` is part of what callers depend on.
  for (size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == *name) return i;
  return std::unexpected(unknown_variant(*at, *name, variants));
}

Status read_record(const Value& v, const RecordSpec& record, std::span<FieldSpec> fields) {
  using Presence = FieldSpec::Presence;
  if (v.kind == Kind::Object) {
    // One flag per field, not per member: it catches a repeated known key and later shows which
    // fields are missing. Unknown keys set no flag, so they may repeat freely.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& member : v.members) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != member.key) continue;
        if (seen[i])
          return std::unexpected(JsonError{"duplicate field `" + member.key + "`", member.key_end,
                                           ErrorCategory::Data});
        seen[i] = true;
        // Runs as the member is met, so an error in a present value is returned before a missing
        // field is noticed.
        if (auto s = fields[i].read(member.value); !s) return s;
        break;
      }
    }
    // Goes in the order of `fields`, so the first missing required one is named. on_missing may
    // already have run for optional fields ahead of it.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (seen[i]) continue;
      if (fields[i].presence == Presence::Required) return std::unexpected(missing_field(v, fields[i].key));
      fields[i].on_missing();
    }
    return {};
  }
  // Values are matched by position, so the order of `fields` is the array format: moving an entry
  // changes how stored arrays are read.
  if (v.kind == Kind::Array && record.accept_array) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.items.size()) {
        if (auto s = fields[i].read(v.items[i]); !s) return s;
      } else if (fields[i].presence == Presence::Optional) {
        fields[i].on_missing();
      } else {
        // OptionalInObject also ends here when its value is absent. With two required fields,
        // `[1]` reads the first and fails at i = 1 with "invalid length 1".
        return std::unexpected(invalid_length(v, i, record_expectation(record, fields.size())));
      }
    }
    // Reached only after every field was read, so an error inside a field comes before the
    // complaint about extra values.
    if (v.items.size() > fields.size()) {
      if (record.extra == ExtraValues::InSequence) {
        const size_t k = fields.size();
        // For two fields and `[1,2,3]` this gives "invalid length 3, expected 2 elements in
        // sequence".
        return std::unexpected(invalid_length(
            v, v.items.size(), std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence")));
      }
      return std::unexpected(
          error_at(v.items[fields.size()], "trailing characters"));
    }
    return {};
  }
  // An array also ends here when accept_array is off, and is then described as "sequence".
  return std::unexpected(invalid_type(v, "struct " + std::string(record.name)));
}

// An empty array succeeds without a call. Elements are read in order, and those before a failing
// one have already been handed to read_element.
Status read_sequence(const Value& v, const std::function<Status(const Value&)>& read_element) {
  if (v.kind != Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
  for (const auto& item : v.items)
    if (auto s = read_element(item); !s) return s;
  return {};
}

}  // namespace quelto::json
