/*
 * Finds the longest dotted prefix that names a field, returning views into the caller's text,
 * which must outlive them.
 */
#include "index_engine/query_parser/field_path.h"

namespace korvane {

FieldPath split_field_path(const FieldNames& field_names, std::string_view field_path) {
  if (field_path.empty()) return {};
  if (field_names.contains(field_path)) return {field_path, {}};
  FieldPath split{{}, field_path};
  for (size_t dot = field_path.find('.'); dot != std::string_view::npos; dot = field_path.find('.', dot + 1)) {
    const std::string_view prefix = field_path.substr(0, dot);
    // Later dots overwrite earlier matches: with fields `a` and `a.b`, `a.b.c` gives `a.b` and
    // `c`.
    if (field_names.contains(prefix)) split = {prefix, field_path.substr(dot + 1)};
  }
  return split;
}

}  // namespace korvane
