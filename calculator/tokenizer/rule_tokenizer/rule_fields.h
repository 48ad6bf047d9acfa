// The tokens a rule pattern matched, filed under the names of the slots they
// filled. Rule functions read them through the field accessors.
#pragma once

#include <map>
#include <string>

#include "calculator/types.h"

namespace tallivore {

struct RuleFields {
  std::map<std::string, TokenInfoRef> tokens;  // by slot name

  // The token filed under `name`, or null.
  const TokenInfo* find(const std::string& name) const {
    const auto found = tokens.find(name);
    return found == tokens.end() ? nullptr : found->second.get();
  }
};

}  // namespace tallivore
