// `Field`: a field of the schema, named by the position of its entry in the
// schema's list (0 for the first). Compared and hashed as its number.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

class Field {
 public:
  constexpr Field() = default;
  constexpr explicit Field(uint32_t field_id) : field_id_(field_id) {}

  constexpr uint32_t field_id() const { return field_id_; }

  // "Field(3)".
  std::string debug() const { return "Field(" + std::to_string(field_id_) + ")"; }

  auto operator<=>(const Field&) const = default;

 private:
  uint32_t field_id_ = 0;
};

}  // namespace korvane

template <>
struct std::hash<korvane::Field> {
  size_t operator()(korvane::Field field) const noexcept { return std::hash<uint32_t>{}(field.field_id()); }
};
