// The JSON reader's error: a message, where it happened, and what kind of
// fault it is. Its display and debug texts are part of stored-file error
// reports, so they are fixed:
//   display: "<message> at line L column C" (the message alone without a position)
//   debug:   Error("<message>", line: L, column: C)
#pragma once

#include <expected>
#include <string>

#include "common/json/value.h"

namespace quelto::json {

enum class ErrorCategory : uint8_t {
  Syntax,  // the text is not JSON
  Eof,     // the text ended inside a value
  Data,    // valid JSON of the wrong shape for the record being read
};

struct JsonError {
  std::string message;
  Position position;
  ErrorCategory category = ErrorCategory::Data;

  std::string display() const;
  std::string debug() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using Result = std::expected<T, JsonError>;
using Status = std::expected<void, JsonError>;

}  // namespace quelto::json
