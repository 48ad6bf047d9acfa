// Building an engine from a configuration document.
#include <cstdio>
#include <cstdlib>

#include "calculator/tallivore.h"

namespace tallivore {

// Only the built-in document is ever loaded, so a document that cannot be
// read is a broken build, not an input error: the program stops.
CalcEngine CalcEngine::load_from_json(std::string_view document) {
  auto constant = read_json_constant(document);
  if (!constant) {
    std::fprintf(stderr, "JSON parse error: %s\n", constant.error().c_str());
    std::abort();
  }
  return CalcEngine(std::move(*constant));
}

}  // namespace tallivore
