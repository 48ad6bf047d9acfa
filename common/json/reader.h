// The strict JSON reader: RFC 8259 text only (no comments, no trailing
// commas, no NaN), valid UTF-8, at most 127 nested arrays and objects. Error
// messages follow the wording every stored-file report in the program uses
// ("EOF while parsing a list", "trailing characters", ...).
#pragma once

#include <cstddef>
#include <string_view>

#include "common/json/error.h"
#include "common/json/value.h"

namespace quelto::json {

struct ParseOptions {
  // Deepest allowed nesting of arrays and objects.
  int max_depth = 127;
  // Refuse an object that names a key twice ("duplicate key `k`"). Record
  // readers leave this off and report "duplicate field `k`" themselves.
  bool reject_duplicate_keys = false;
};

// Reads one value that must fill the whole text (white space may follow).
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// Reads one value starting at `offset` (white space may precede it) and stops
// right after it; `end` is the offset of the first byte not consumed.
// Positions in values and errors count from `offset`.
struct Prefix {
  Value value;
  size_t end = 0;
};
Result<Prefix> parse_prefix(std::string_view text, size_t offset, const ParseOptions& options = {});

// True when every byte sequence of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quelto::json
