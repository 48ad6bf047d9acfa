// The nodes on the path of the last key the builder received, root first:
// entry i is the node reached after i bytes. They stay unwritten until a
// later key leaves their path, since until then a new key may still add
// transitions or move outputs into them. Memory grows with the longest key
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "index_engine/fst/builder_node.h"

namespace korvane::fst {

// The transition of an unfinished node whose target is not written yet.
struct LastTransition {
  uint8_t inp = 0;
  uint64_t out = 0;
};

struct BuilderNodeUnfinished {
  BuilderNode node;
  std::optional<LastTransition> last;
};

class UnfinishedNodes {
 public:
  UnfinishedNodes();

  size_t len() const { return len_; }

  // Makes the root final with `output` (the empty key).
  void set_root_output(uint64_t output);

  // Walks the shared prefix of `key` with the path, keeping on each shared
  // transition the smaller of its output and `output` and pushing the rest
  // one level down. Returns the prefix length and what is left of `output`.
  std::pair<size_t, uint64_t> find_common_prefix_and_set_output(std::span<const uint8_t> key, uint64_t output);

  // Adds the path of `suffix` below the top node, the first transition
  // carrying `output`, and a final node at its end. `suffix` is not empty.
  void add_suffix(std::span<const uint8_t> suffix, uint64_t output);

  // Removes the top entry, which must have no pending transition. The node
  // stays valid until the next push.
  const BuilderNode& pop_empty();
  // Removes the top entry after turning its pending transition into one to
  // `addr`. The node stays valid until the next push.
  const BuilderNode& pop_freeze(CompiledAddr addr);
  // Turns the top entry's pending transition, if any, into one to `addr`.
  void top_last_freeze(CompiledAddr addr);
  // The root, once every other entry is gone; it must have no pending
  // transition.
  const BuilderNode& root() const;

 private:
  // A fresh entry on top, reusing a previously popped entry's storage.
  BuilderNodeUnfinished& push_empty(bool is_final);

  std::vector<BuilderNodeUnfinished> stack_;
  size_t len_ = 0;
};

}  // namespace korvane::fst
