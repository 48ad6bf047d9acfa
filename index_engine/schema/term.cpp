/*
 * Builds index terms from typed values and turns term bytes back into readable text. The from_
 * functions go through from_type_and_bytes, which writes the header; for numbers it gets an empty
 * value and set_value_u64 then appends eight bytes. Signed, date and float values first pass
 * through the XOR mappings, whose inverses the debug path applies. Term::debug checks the header
 * and hands the value to term_value_debug, which calls json_value_debug for JSON.
 */
#include "index_engine/schema/term.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "common/debug_text.h"
#include "common/json/reader.h"
#include "index_engine/common/fatal.h"

namespace korvane {
namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

void append_u64_be(uint64_t value, std::vector<uint8_t>& out) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Inverse of append_u64_be. Reads eight bytes without a check, so the span must hold at least that
// many; term_value_debug tests the size first.
uint64_t load_u64_be(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> as_span(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One level of a 'j' value: its key path (0x01 shown as "."), the type of
// its leaf and the leaf's bytes. None when the value holds no 0x00, the
// path is not UTF-8, or no valid type code follows the 0x00.
struct JsonLevel {
  std::string path;
  Type leaf_type;
  std::span<const uint8_t> leaf;
};

// For the bytes a 01 b 00 u and eight more, path_len is 3, the type code is at index 4 and the
// leaf starts at index 5. An empty leaf is accepted, a missing type code is not.
std::optional<JsonLevel> split_json_level(std::span<const uint8_t> value) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(value.data(), kJsonPathEnd, value.size()));
  if (end == nullptr) return std::nullopt;
  const auto path_len = static_cast<size_t>(end - value.data());
  std::string path(as_text(value.first(path_len)));
  if (!quelto::json::is_valid_utf8(path)) return std::nullopt;
  if (path_len + 1 >= value.size()) return std::nullopt;
  const auto leaf_type = type_from_code(value[path_len + 1]);
  if (!leaf_type) return std::nullopt;
  // The separator is ASCII and cannot occur inside a multi-byte UTF-8 sequence, so a bytewise
  // replace leaves other characters whole.
  std::replace(path.begin(), path.end(), static_cast<char>(kJsonPathSeparator), '.');
  return JsonLevel{std::move(path), *leaf_type, value.subspan(path_len + 2)};
}

// "path=a.b, vtype=U64, 5", or empty when the value is not a path, a valid
// type code and a leaf. A leaf that is again a JSON value is written level
// after level in one loop, so that no nesting depth can exhaust the stack.
std::string json_value_debug(std::span<const uint8_t> value) {
  std::string out;
  while (auto level = split_json_level(value)) {
    out += "path=" + level->path + ", vtype=" + std::string(type_debug_name(level->leaf_type)) + ", ";
    if (level->leaf_type != Type::Json) return out + term_value_debug(level->leaf_type, level->leaf);
    // Each leaf is at least two bytes shorter than the value it came from, so the loop ends. If an
    // inner level does not split, the text of the outer levels is returned.
    value = level->leaf;
  }
  return out;
}

std::string quoted_if_utf8(std::string_view text) {
  if (!quelto::json::is_valid_utf8(text)) return {};
  return quelto::common::debug_quote(text);
}

}  // namespace

// -1 becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000, so unsigned order follows signed
// order. Flipping the same bit again restores the value.
uint64_t i64_to_u64(int64_t value) { return static_cast<uint64_t>(value) ^ kTopBit; }
int64_t u64_to_i64(uint64_t value) { return static_cast<int64_t>(value ^ kTopBit); }

// The bit patterns of negative doubles grow as the values fall, so all their bits are inverted;
// for the others the sign bit is enough. 1.0 is 0x3FF0000000000000 and becomes 0xBFF0000000000000,
// while -1.0 becomes 0x400FFFFFFFFFFFFF and sorts lower. -0.0 lands just below 0.0 and so makes a
// different term.
uint64_t f64_to_u64(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const uint64_t mask = (bits & kTopBit) ? ~uint64_t{0} : kTopBit;
  return bits ^ mask;
}

// In the mapped form a set top bit marks a value whose sign bit was clear, so the test is the
// reverse of the one in f64_to_u64.
double u64_to_f64(uint64_t value) {
  const uint64_t mask = (value & kTopBit) ? kTopBit : ~uint64_t{0};
  return std::bit_cast<double>(value ^ mask);
}

Term Term::from_type_and_bytes(Type type, Field field, std::span<const uint8_t> value) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kTermHeaderLen + value.size());
  const uint32_t id = field.field_id();
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(id >> shift));
  bytes.push_back(type_code(type));
  bytes.insert(bytes.end(), value.begin(), value.end());
  return Term(std::move(bytes));
}

Term Term::from_field_bytes(Field field, std::span<const uint8_t> bytes) {
  return from_type_and_bytes(Type::Bytes, field, bytes);
}

Term Term::from_field_text(Field field, std::string_view text) {
  return from_type_and_bytes(Type::Str, field, as_span(text));
}

Term Term::from_field_u64(Field field, uint64_t value) {
  Term term = from_type_and_bytes(Type::U64, field, {});
  term.set_value_u64(value);
  return term;
}

Term Term::from_field_i64(Field field, int64_t value) {
  Term term = from_type_and_bytes(Type::I64, field, {});
  term.set_value_u64(i64_to_u64(value));
  return term;
}

Term Term::from_field_f64(Field field, double value) {
  Term term = from_type_and_bytes(Type::F64, field, {});
  term.set_value_u64(f64_to_u64(value));
  return term;
}

Term Term::from_field_date(Field field, DateTime date) {
  Term term = from_type_and_bytes(Type::Date, field, {});
  term.set_value_u64(i64_to_u64(date.timestamp()));
  return term;
}

Term Term::from_facet(Field field, const Facet& facet) {
  return from_type_and_bytes(Type::Facet, field, as_span(facet.encoded()));
}

// Cutting back to the header first lets a term be reused: the result is 13 bytes long whatever
// value it held. The type code stays as it was, so the caller must pick the setter that matches
// it.
void Term::set_value_u64(uint64_t encoded) {
  bytes_.resize(kTermHeaderLen);
  append_u64_be(encoded, bytes_);
}

void Term::set_u64(uint64_t value) { set_value_u64(value); }
void Term::set_i64(int64_t value) { set_value_u64(i64_to_u64(value)); }
void Term::set_f64(double value) { set_value_u64(f64_to_u64(value)); }

Field Term::field() const {
  uint32_t id = 0;
  for (size_t i = 0; i < 4; ++i) id = (id << 8) | bytes_[i];
  return Field(id);
}

Type Term::value_type() const { return static_cast<Type>(bytes_[4]); }

std::string Term::debug() const {
  check(bytes_.size() >= kTermHeaderLen, "the byte representation is too short");
  const auto type = type_from_code(bytes_[4]);
  check(type.has_value(), "The term has an invalid type code");
  return "Term(type=" + std::string(type_debug_name(*type)) + ", field=" + std::to_string(field().field_id()) +
         ", " + term_value_debug(*type, value_bytes()) + ")";
}

std::string term_value_debug(Type type, std::span<const uint8_t> value) {
  // Numeric types need exactly eight bytes; any other length gives empty text instead of a read
  // past the span.
  const bool is_number = value.size() == 8;
  switch (type) {
    case Type::Str:
      return quoted_if_utf8(as_text(value));
    case Type::U64:
      return is_number ? std::to_string(load_u64_be(value)) : std::string();
    case Type::I64:
      return is_number ? std::to_string(u64_to_i64(load_u64_be(value))) : std::string();
    case Type::F64:
      return is_number ? quelto::common::debug_f64(u64_to_f64(load_u64_be(value))) : std::string();
    case Type::Date:
      return is_number ? format_utc_seconds(u64_to_i64(load_u64_be(value))) : std::string();
    case Type::Facet: {
      if (!quelto::json::is_valid_utf8(as_text(value))) return {};
      return quelto::common::debug_quote(Facet::from_encoded(std::string(as_text(value))).to_string());
    }
    case Type::Bytes: {
      std::vector<std::string> items;
      items.reserve(value.size());
      for (uint8_t b : value) items.push_back(std::to_string(b));
      return quelto::common::debug_list(items);
    }
    case Type::Json:
      return json_value_debug(value);
  }
  return {};
}

}  // namespace korvane
