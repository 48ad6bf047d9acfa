// `Facet`: a hierarchical category path such as /music/jazz. It is held in
// its encoded form — the segments joined by byte 0x00, the root being the
// empty text — which is what facet terms and stored facet values contain.
// The text form writes each segment after a '/', with '/' and '\' inside a
// segment escaped by a backslash; parsing the written form gives the same
// facet back.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

// A text that is not a facet path (empty, or not starting with '/').
struct FacetParseError {
  std::string text;

  // "Failed to parse the facet string: '<text>'"
  std::string display() const;
  bool operator==(const FacetParseError&) const = default;
};

class Facet {
 public:
  // The root facet.
  Facet() = default;
  static Facet root() { return Facet(); }
  // Takes an encoded path as it is, unchecked (stored values and terms).
  static Facet from_encoded(std::string encoded) { return Facet(std::move(encoded)); }
  static std::expected<Facet, FacetParseError> from_text(std::string_view text);

  std::string_view encoded() const { return encoded_; }
  bool is_root() const { return encoded_.empty(); }

  // The text form: "/", "/a/b", "/a\/b".
  std::string to_string() const;
  // "Facet(/a/b)".
  std::string debug() const { return "Facet(" + to_string() + ")"; }

  auto operator<=>(const Facet&) const = default;

 private:
  explicit Facet(std::string encoded) : encoded_(std::move(encoded)) {}

  std::string encoded_;
};

}  // namespace korvane
