// `IndexSettings`: what an index fixes for all its segments when it is
// created: an optional fast field every segment is sorted by, and the
// compressor and block size of the document store. Kept in the meta file as
//   {"sort_by_field": {"field": "size", "order": "Desc"},   (only when set)
//    "docstore_compression": "lz4",
//    "docstore_blocksize": 4096}                           (only when not 16384)
// A smaller block costs some compression and makes reading one stored
// document cheaper: a read decompresses its block up to the document.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json/error.h"
#include "common/json/value.h"
#include "index_engine/store/compressor.h"

namespace korvane {

enum class Order : uint8_t { Asc = 0, Desc = 1 };

struct IndexSortByField {
  std::string field;  // a schema field name; checked only when a segment is sorted
  Order order = Order::Asc;
  bool operator==(const IndexSortByField&) const = default;
};

inline constexpr uint32_t kDefaultDocstoreBlocksize = 16384;

struct IndexSettings {
  std::optional<IndexSortByField> sort_by_field;
  Compressor docstore_compression = Compressor::Lz4;
  uint32_t docstore_blocksize = kDefaultDocstoreBlocksize;
  bool operator==(const IndexSettings&) const = default;
};

nlohmann::ordered_json index_settings_to_json(const IndexSettings& settings);
// An object (keys in any order, both optional, null sort field = none) or
// an array of the two values.
quelto::json::Result<IndexSettings> index_settings_from_json(const quelto::json::Value& value);

}  // namespace korvane
