// Diagnostic text forms shared by every stored-format error report:
//   quoted strings        "a\"b"      (debug_quote)
//   tuples                Name(x)     (DebugTuple)
//   records               Name { a: x, b: y }  (DebugStruct)
//   options               None / Some(x)
//   lists                 [1, 2]
// and the shortest float texts, with and without a forced fraction.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::common {

// The text between double quotes with backslash escapes for '"', '\\', NUL,
// tab, CR and LF, and \u{hex} for other characters that do not print.
std::string debug_quote(std::string_view text);

// Builds "Name { a: x, b: y }"; with no field it is just "Name".
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : out_(name) {}
  DebugStruct& field(std::string_view name, std::string_view debug_value);
  std::string finish();

 private:
  std::string out_;
  bool has_fields_ = false;
};

// Builds "Name(x, y)"; with no field it is just "Name".
class DebugTuple {
 public:
  explicit DebugTuple(std::string_view name) : out_(name) {}
  DebugTuple& field(std::string_view debug_value);
  std::string finish();

 private:
  std::string out_;
  bool has_fields_ = false;
};

// "None" or "Some(" + the value's debug form + ")".
std::string debug_option(const std::optional<std::string>& debug_value);

// "[a, b, c]" from the elements' debug forms.
std::string debug_list(const std::vector<std::string>& debug_values);

// Shortest text that reads back to the same value, never with an exponent
// ("1", "1.5", "100000000000000000000", "0.0001"), as numbers are displayed.
std::string display_f64(double value);
std::string display_f32(float value);

// Shortest text that reads back to the same value, always showing it is a
// float ("1.0", "1.5", "1e20", "1e-7"), as in diagnostic forms.
std::string debug_f64(double value);
std::string debug_f32(float value);

}  // namespace quelto::common
