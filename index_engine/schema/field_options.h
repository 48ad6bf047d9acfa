// The option records of the field types: how a field's values are indexed,
// whether they are stored, whether the field keeps per-document length norms
// and whether it has a fast (columnar) form. Plain values, copied with the
// field entry that holds them. Their JSON form lives in field_type_json.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// What the postings of an indexed field record; ordered basic < freq < position.
enum class IndexRecordOption : uint8_t {
  Basic = 0,     // document ids only
  Freq = 1,      // and term frequencies
  Position = 2,  // and positions
};

inline bool has_freq(IndexRecordOption option) { return option != IndexRecordOption::Basic; }
inline bool has_positions(IndexRecordOption option) { return option == IndexRecordOption::Position; }

// JSON names, indexed by the option's value.
inline constexpr std::array<std::string_view, 3> kIndexRecordOptionNames = {"basic", "freq", "position"};
inline std::string_view index_record_option_name(IndexRecordOption option) {
  return kIndexRecordOptionNames[static_cast<size_t>(option)];
}

// Shape of a numeric fast field.
enum class Cardinality : uint8_t {
  SingleValue = 0,  // JSON "single"
  MultiValues = 1,  // JSON "multi"
};

// JSON names, indexed by the cardinality's value.
inline constexpr std::array<std::string_view, 2> kCardinalityNames = {"single", "multi"};
inline std::string_view cardinality_name(Cardinality cardinality) {
  return kCardinalityNames[static_cast<size_t>(cardinality)];
}
// "SingleValue" or "MultiValues".
std::string_view cardinality_debug(Cardinality cardinality);

// The value kinds a numeric fast column holds.
enum class FastValueType : uint8_t { I64 = 0, U64 = 1, F64 = 2, Date = 3 };

// "I64", "U64", "F64", "Date".
std::string_view fast_value_type_debug(FastValueType type);

// How a text or JSON-object field is indexed. The tokenizer is the name of
// an analyser of the tokenizer manager, resolved only when used.
struct TextFieldIndexing {
  IndexRecordOption record = IndexRecordOption::Basic;
  bool fieldnorms = false;
  std::string tokenizer;

  bool operator==(const TextFieldIndexing&) const = default;
};

// Options of a text field; no indexing means the field is not indexed.
struct TextOptions {
  std::optional<TextFieldIndexing> indexing;
  bool stored = false;

  TextOptions set_indexing_options(TextFieldIndexing new_indexing) && {
    indexing = std::move(new_indexing);
    return std::move(*this);
  }

  bool operator==(const TextOptions&) const = default;
};

// Options of u64, i64, f64 and date fields.
struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool stored = false;
  std::optional<Cardinality> fast;

  bool operator==(const NumericOptions&) const = default;
};

// Options of a bytes field; a bytes fast field has no cardinality.
struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;

  bool operator==(const BytesOptions&) const = default;
};

// Options of a facet field, which is always indexed.
struct FacetOptions {
  bool stored = false;

  bool operator==(const FacetOptions&) const = default;
};

// Options of a JSON-object field.
struct JsonObjectOptions {
  bool stored = false;
  std::optional<TextFieldIndexing> indexing;

  bool operator==(const JsonObjectOptions&) const = default;
};

}  // namespace korvane
