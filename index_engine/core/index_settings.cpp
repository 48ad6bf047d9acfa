/*
 * Translates index settings to and from their JSON form in the meta file. The writer leaves out
 * values that equal a default or are unset, and the reader starts from a default `IndexSettings`,
 * so an absent key gives the default back. Enumerations travel as names, which the reader turns
 * into values by their place in a table.
 */
#include "index_engine/core/index_settings.h"

#include <array>
#include <string_view>

#include "common/json/record.h"
#include "index_engine/core/record_field.h"

namespace korvane {
namespace {

namespace json = quelto::json;
using Presence = json::FieldSpec::Presence;

// A name's position is its enum value, so these must stay in step with the enum: `Desc` is found
// at index 1 and becomes `Order::Desc`.
constexpr std::array<std::string_view, 2> kOrderNames = {"Asc", "Desc"};
// Used for reading only. The writer takes its names from `compressor_name`, so the two must agree
// or a written file could not be read back.
constexpr std::array<std::string_view, 4> kCompressorNames = {"none", "lz4", "brotli", "snappy"};

// Reads an enumeration named by one of `names`, in the enumeration's order.
template <class E, size_t N>
auto enum_reader(const std::array<std::string_view, N>& names) {
  // Holds the table by reference, so pass one that outlives the reader, as the constants above do.
  // A name outside the table is an error, not a default.
  return [&names](const json::Value& v) -> json::Result<E> {
    auto index = json::read_variant(v, names);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
  };
}

json::Result<IndexSortByField> read_sort_by_field(const json::Value& value) {
  IndexSortByField sort;
  std::array<json::FieldSpec, 2> fields = {
      record_field("field", Presence::Required, sort.field, json::read_string),
      record_field("order", Presence::Required, sort.order, enum_reader<Order>(kOrderNames)),
  };
  if (auto read = read_known_record(value, {.name = "IndexSortByField"}, fields); !read) {
    return std::unexpected(read.error());
  }
  return sort;
}

// Null means unsorted, the same as an absent key. A sort object that is present must give both its
// field and its order.
json::Result<std::optional<IndexSortByField>> read_optional_sort_by_field(const json::Value& value) {
  if (value.is_null()) return std::optional<IndexSortByField>();
  auto sort = read_sort_by_field(value);
  if (!sort) return std::unexpected(sort.error());
  return std::optional<IndexSortByField>(std::move(*sort));
}

}  // namespace

nlohmann::ordered_json index_settings_to_json(const IndexSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (settings.sort_by_field) {
    nlohmann::ordered_json sort = nlohmann::ordered_json::object();
    sort["field"] = settings.sort_by_field->field;
    sort["order"] = std::string(kOrderNames[static_cast<size_t>(settings.sort_by_field->order)]);
    out["sort_by_field"] = std::move(sort);
  }
  out["docstore_compression"] = std::string(compressor_name(settings.docstore_compression));
  // A size of 4096 is written, 16384 is not. Files without the key therefore rely on the constant:
  // changing it would change the block size read from existing files.
  if (settings.docstore_blocksize != kDefaultDocstoreBlocksize) out["docstore_blocksize"] = settings.docstore_blocksize;
  return out;
}

// Members whose keys are absent keep the defaults set by the struct.
json::Result<IndexSettings> index_settings_from_json(const json::Value& value) {
  IndexSettings settings;
  std::array<json::FieldSpec, 3> fields = {
      record_field("sort_by_field", Presence::OptionalInObject, settings.sort_by_field, read_optional_sort_by_field),
      record_field("docstore_compression", Presence::Optional, settings.docstore_compression,
                   enum_reader<Compressor>(kCompressorNames)),
      record_field("docstore_blocksize", Presence::Optional, settings.docstore_blocksize, json::read_u32),
  };
  if (auto read = read_known_record(value, {.name = "IndexSettings"}, fields); !read) {
    return std::unexpected(read.error());
  }
  return settings;
}

}  // namespace korvane
