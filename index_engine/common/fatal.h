// Stopping the process on a broken invariant: a caller that violated a
// precondition (a range past the end of a view, a writer finished twice) is a
// programming fault, not bad input, so the engine writes the fixed message to
// standard error and aborts instead of returning an error.
#pragma once

#include <string_view>

namespace korvane {

[[noreturn]] void fatal(std::string_view message);

// Stops with `message` unless `condition` holds.
inline void check(bool condition, std::string_view message) {
  if (!condition) fatal(message);
}

}  // namespace korvane
