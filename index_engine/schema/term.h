// `Term`: one value of one field in the byte form the inverted index stores
// and looks up:
//   bytes 0-3  field number, big-endian
//   byte 4     type code ('s', 'u', 'i', 'f', 'd', 'h', 'b', 'j')
//   bytes 5..  the value
// Numbers are written so that comparing terms as unsigned byte strings
// orders the values of one field and type by value: u64 big-endian; i64 and
// date seconds with the top bit inverted; f64 with the top bit inverted when
// positive and all bits inverted when negative. Text and bytes are copied,
// a facet is its encoded path, and a JSON term is its key path (segments
// separated by 0x01, the last ended by 0x00), a type code and the leaf value.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index_engine/schema/date_time.h"
#include "index_engine/schema/facet.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/field_type.h"

namespace korvane {

inline constexpr size_t kTermHeaderLen = 5;

// The order-preserving 64-bit forms of terms.
uint64_t i64_to_u64(int64_t value);
int64_t u64_to_i64(uint64_t value);
uint64_t f64_to_u64(double value);
double u64_to_f64(uint64_t value);

class Term {
 public:
  static Term from_type_and_bytes(Type type, Field field, std::span<const uint8_t> value);
  static Term from_field_bytes(Field field, std::span<const uint8_t> bytes);
  static Term from_field_text(Field field, std::string_view text);
  static Term from_field_u64(Field field, uint64_t value);
  static Term from_field_i64(Field field, int64_t value);
  static Term from_field_f64(Field field, double value);
  // Whole seconds since the epoch; the fraction is dropped.
  static Term from_field_date(Field field, DateTime date);
  static Term from_facet(Field field, const Facet& facet);

  // Replace the value by a number, keeping the five-byte header; a date is
  // set with `set_i64` and its seconds.
  void set_u64(uint64_t value);
  void set_i64(int64_t value);
  void set_f64(double value);

  Field field() const;
  Type value_type() const;
  std::span<const uint8_t> value_bytes() const { return std::span(bytes_).subspan(kTermHeaderLen); }
  std::span<const uint8_t> as_bytes() const { return bytes_; }
  size_t len() const { return bytes_.size(); }

  // For builders that reuse one term (JSON paths): keep the first `len`
  // bytes, or append more. A term keeps its five-byte header.
  void truncate(size_t len) { bytes_.resize(std::min(len, bytes_.size())); }
  void append_bytes(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  // Term(type=Str, field=3, "ab"). A term shorter than its header or with an
  // unknown type code is a programming fault and stops the process.
  std::string debug() const;

  bool operator==(const Term&) const = default;
  // Unsigned byte order.
  auto operator<=>(const Term& other) const { return bytes_ <=> other.bytes_; }

 private:
  explicit Term(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void set_value_u64(uint64_t encoded);

  std::vector<uint8_t> bytes_;
};

// The byte forms of the 'j' term value.
inline constexpr uint8_t kJsonPathSeparator = 0x01;
inline constexpr uint8_t kJsonPathEnd = 0x00;

// The value text of a term's debug form for `type` and `value` bytes (what
// follows "field=N, "): empty when the bytes do not decode.
std::string term_value_debug(Type type, std::span<const uint8_t> value);

}  // namespace korvane

template <>
struct std::hash<korvane::Term> {
  size_t operator()(const korvane::Term& term) const noexcept {
    const auto bytes = term.as_bytes();
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};
