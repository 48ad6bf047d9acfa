// Splitting a field path as written before a query's colon ("a.b.c") into
// the name of a schema field and the path inside that field, for fields
// whose own names hold dots and for paths into JSON-object fields.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace korvane {

using FieldNames = std::set<std::string, std::less<>>;

struct FieldPath {
  std::string_view name;  // empty when no prefix is a field name
  std::string_view path;  // what follows the name and its dot
  bool operator==(const FieldPath&) const = default;
};

// The whole text when it is a field name; otherwise the longest prefix
// ending just before a dot that is a field name, and the rest after that
// dot; otherwise no name and the whole text as the path.
FieldPath split_field_path(const FieldNames& field_names, std::string_view field_path);

}  // namespace korvane
