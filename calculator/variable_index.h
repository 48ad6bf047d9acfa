// The variables of a session in a tree of their names' tokens, so that a
// line looks up only the names its tokens may spell from a token on: names
// that share their first tokens and part later cost a use no more than the
// tokens they share, and a text of many variables and many uses stays
// linear in its length.
//
// A tree edge is the lookup key of a name token; two values that are equal
// as tokens have the same key. A slot (a pattern field) may equal values of
// many kinds, so a name token that is one has its own edge, tried whatever
// the line's token, and a slot in a line follows every edge.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // A token of a line as the tree is walked with it.
  struct Probe {
    enum class Kind : uint8_t {
      None,  // past the line's end, or a token without a value: spells no name token
      Any,   // a slot: may spell any name token
      Key,   // spells the name tokens of `key`, and slots
    };
    Kind kind = Kind::None;
    std::string key;
  };
  static Probe probe(const TokenInfo& token);

  // Calls `visit(variable)` for every variable whose name the tokens from a
  // start may spell, as far as their keys tell; `probe_at(n)` is the probe
  // of the token n places after the start. The caller compares the values.
  template <class ProbeAt, class Visit>
  void for_each_spelt(ProbeAt probe_at, Visit visit) const {
    walk(0, 0, probe_at, visit);
  }

  // No variable's name has more tokens.
  size_t longest_name() const { return longest_name_; }

  // The key of values that may be equal as tokens; none for a slot.
  static std::optional<std::string> lookup_key(const TokenValue& value);

 private:
  struct Node {
    std::unordered_map<std::string, uint32_t> children;  // by the next name token's key
    uint32_t slot_child = 0;                             // the next name token is a slot; 0 for none
    std::vector<VariableRef> ending;                     // the names that end here
  };

  template <class ProbeAt, class Visit>
  void walk(uint32_t at, size_t depth, ProbeAt& probe_at, Visit& visit) const {
    const Node& node = nodes_[at];
    for (const VariableRef& variable : node.ending) visit(variable);
    if (node.children.empty() && node.slot_child == 0) return;
    const Probe probe = probe_at(depth);
    if (probe.kind == Probe::Kind::None) return;
    if (probe.kind == Probe::Kind::Any) {
      for (const auto& [key, child] : node.children) walk(child, depth + 1, probe_at, visit);
    } else if (const auto found = node.children.find(probe.key); found != node.children.end()) {
      walk(found->second, depth + 1, probe_at, visit);
    }
    if (node.slot_child != 0) walk(node.slot_child, depth + 1, probe_at, visit);
  }

  // The node a name's tokens lead to, made when `make`; none for a name
  // that never matches (no tokens, or one without a value), or one not filed.
  std::optional<uint32_t> node_of(const VariableInfo& variable, bool make);

  std::vector<Node> nodes_ = std::vector<Node>(1);  // the root first
  size_t longest_name_ = 0;
};

}  // namespace tallivore
