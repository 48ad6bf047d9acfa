// The variables of a session by the first token of their names, so that a
// line looks up the few variables a token may begin instead of trying every
// variable at every token: a text of many variables and many uses stays
// linear in its length.
//
// Two values that are equal as tokens have the same lookup key; a slot
// (a pattern field) may equal values of many kinds, so names beginning with
// one are kept apart and tried at every token, and a slot in a line is tried
// against every variable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "calculator/types.h"

namespace tallivore {

class VariableIndex {
 public:
  // Files `variable`, in place of `replaced` when it took another's key.
  void file(const VariableRef& variable, const VariableRef& replaced);

  // The variables whose names may begin with a token whose lookup key is
  // `key`.
  template <class Visit>
  void for_each_candidate(const std::string& key, Visit visit) const {
    if (const auto found = by_first_token_.find(key); found != by_first_token_.end())
      for (const VariableRef& variable : found->second) visit(variable);
    for (const VariableRef& variable : by_slot_) visit(variable);
  }

  // No variable's name has more tokens.
  size_t longest_name() const { return longest_name_; }

  // The key of values that may be equal as tokens; none for a slot.
  static std::optional<std::string> lookup_key(const TokenValue& value);

 private:
  std::vector<VariableRef>* list_of(const VariableInfo& variable);

  std::unordered_map<std::string, std::vector<VariableRef>> by_first_token_;
  std::vector<VariableRef> by_slot_;
  size_t longest_name_ = 0;
};

}  // namespace tallivore
