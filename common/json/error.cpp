/*
 * Renders a JSON error as its two report texts.
 */
#include "common/json/error.h"

#include "common/debug_text.h"

namespace quelto::json {

std::string JsonError::display() const {
  if (position.line == 0) return message;
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

std::string JsonError::debug() const {
  return "Error(" + common::debug_quote(message) + ", line: " + std::to_string(position.line) +
         ", column: " + std::to_string(position.column) + ")";
}

}  // namespace quelto::json
