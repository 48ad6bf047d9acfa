#include "index_engine/core/index_settings.h"

#include <array>
#include <string_view>

#include "common/json/record.h"

namespace korvane {
namespace {

namespace json = quelto::json;
using Presence = json::FieldSpec::Presence;

constexpr std::array<std::string_view, 2> kOrderNames = {"Asc", "Desc"};
constexpr std::array<std::string_view, 4> kCompressorNames = {"none", "lz4", "brotli", "snappy"};

json::Result<IndexSortByField> read_sort_by_field(const json::Value& value) {
  IndexSortByField sort;
  std::array<json::FieldSpec, 2> fields = {
      json::FieldSpec{"field", Presence::Required,
                      [&sort](const json::Value& v) -> json::Status {
                        auto text = json::read_string(v);
                        if (!text) return std::unexpected(text.error());
                        sort.field = std::move(*text);
                        return {};
                      }},
      json::FieldSpec{"order", Presence::Required,
                      [&sort](const json::Value& v) -> json::Status {
                        auto index = json::read_variant(v, kOrderNames);
                        if (!index) return std::unexpected(index.error());
                        sort.order = static_cast<Order>(*index);
                        return {};
                      }},
  };
  if (auto read = json::read_record(value, {.name = "IndexSortByField"}, fields); !read) {
    return std::unexpected(read.error());
  }
  return sort;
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
  return out;
}

json::Result<IndexSettings> index_settings_from_json(const json::Value& value) {
  IndexSettings settings;
  std::array<json::FieldSpec, 2> fields = {
      json::FieldSpec{"sort_by_field", Presence::OptionalInObject,
                      [&settings](const json::Value& v) -> json::Status {
                        if (v.is_null()) return {};
                        auto sort = read_sort_by_field(v);
                        if (!sort) return std::unexpected(sort.error());
                        settings.sort_by_field = std::move(*sort);
                        return {};
                      }},
      json::FieldSpec{"docstore_compression", Presence::Optional,
                      [&settings](const json::Value& v) -> json::Status {
                        auto index = json::read_variant(v, kCompressorNames);
                        if (!index) return std::unexpected(index.error());
                        settings.docstore_compression = static_cast<Compressor>(*index);
                        return {};
                      }},
  };
  if (auto read = json::read_record(value, {.name = "IndexSettings"}, fields); !read) {
    return std::unexpected(read.error());
  }
  return settings;
}

}  // namespace korvane
