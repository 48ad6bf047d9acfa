// `FieldType`: a field's type (text, u64, i64, f64, date, facet, bytes,
// json_object) with the options record of that type, and the properties the
// rest of the engine asks of it. `Type` is the value type of a field, whose
// ASCII code is the type byte of its terms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "index_engine/schema/field_options.h"

namespace korvane {

// The type tags are fixed; they are the order of the types.
enum class FieldTypeTag : uint8_t {
  Str = 0,
  U64 = 1,
  I64 = 2,
  F64 = 3,
  Date = 4,
  Facet = 5,
  Bytes = 6,
  JsonObject = 7,
};

// JSON names of the types, indexed by the tag.
inline constexpr std::array<std::string_view, 8> kFieldTypeNames = {"text", "u64",   "i64",   "f64",
                                                                    "date", "facet", "bytes", "json_object"};
inline std::string_view field_type_name(FieldTypeTag tag) { return kFieldTypeNames[static_cast<size_t>(tag)]; }

enum class Type : uint8_t {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
};

// The type of a term's type byte, or none for a byte that is no type code.
std::optional<Type> type_from_code(uint8_t code);
// "Str", "U64", "I64", "F64", "Date", "Facet", "Bytes", "Json".
std::string_view type_debug_name(Type type);
inline uint8_t type_code(Type type) { return static_cast<uint8_t>(type); }

class FieldType {
 public:
  static FieldType text(TextOptions options) { return FieldType(FieldTypeTag::Str, std::move(options)); }
  static FieldType u64(NumericOptions options) { return FieldType(FieldTypeTag::U64, std::move(options)); }
  static FieldType i64(NumericOptions options) { return FieldType(FieldTypeTag::I64, std::move(options)); }
  static FieldType f64(NumericOptions options) { return FieldType(FieldTypeTag::F64, std::move(options)); }
  static FieldType date(NumericOptions options) { return FieldType(FieldTypeTag::Date, std::move(options)); }
  static FieldType facet(FacetOptions options) { return FieldType(FieldTypeTag::Facet, std::move(options)); }
  static FieldType bytes(BytesOptions options) { return FieldType(FieldTypeTag::Bytes, std::move(options)); }
  static FieldType json_object(JsonObjectOptions options) { return FieldType(FieldTypeTag::JsonObject, std::move(options)); }

  FieldTypeTag tag() const { return tag_; }

  // The options of the type, or nullptr when the field is of another type.
  // `numeric_options` serves u64, i64, f64 and date fields.
  const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
  const NumericOptions* numeric_options() const { return std::get_if<NumericOptions>(&options_); }
  const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
  const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
  const JsonObjectOptions* json_object_options() const { return std::get_if<JsonObjectOptions>(&options_); }

  bool is_indexed() const;
  bool is_stored() const;
  bool has_fieldnorms() const;
  // None when the field is not indexed; facets always record "basic".
  std::optional<IndexRecordOption> index_record_option() const;
  Type value_type() const;

  bool operator==(const FieldType&) const = default;

 private:
  using Options = std::variant<TextOptions, NumericOptions, FacetOptions, BytesOptions, JsonObjectOptions>;
  // The options are built in place: a temporary variant trips GCC's
  // uninitialised-use analysis.
  template <class T>
  FieldType(FieldTypeTag tag, T options) : tag_(tag), options_(std::in_place_type<T>, std::move(options)) {}

  FieldTypeTag tag_;
  Options options_;
};

}  // namespace korvane
