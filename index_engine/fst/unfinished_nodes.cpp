/*
 * Holds the path of the last key as a stack and moves outputs along it so that keys can share
 * transitions. For a new key, the shared prefix is settled first, then the entries below it are
 * popped and their parents' pending transitions frozen to the written addresses, and only then is
 * the suffix added. `len_` is the real height; entries of `stack_` beyond it are popped ones
 * awaiting reuse.
 */
#include "index_engine/fst/unfinished_nodes.h"

#include <algorithm>

#include "index_engine/common/fatal.h"

namespace korvane::fst {
namespace {

void freeze_last(BuilderNodeUnfinished& entry, CompiledAddr addr) {
  if (!entry.last) return;
  entry.node.trans.push_back({entry.last->inp, entry.last->out, addr});
  entry.last.reset();
}

// Moves `prefix` of output from the transition into entry `next` into every
// way out of `next`.
void add_output_prefix(BuilderNodeUnfinished& next, uint64_t prefix) {
  // Each key passing through `next` ends there or leaves by one of these transitions, so adding
  // the prefix to all of them keeps every key's sum unchanged.
  if (next.node.is_final) next.node.final_output += prefix;
  for (Transition& t : next.node.trans) t.out += prefix;
  if (next.last) next.last->out += prefix;
}

}  // namespace

UnfinishedNodes::UnfinishedNodes() {
  stack_.reserve(64);
  push_empty(false);
}

BuilderNodeUnfinished& UnfinishedNodes::push_empty(bool is_final) {
  if (len_ == stack_.size()) stack_.emplace_back();
  BuilderNodeUnfinished& entry = stack_[len_++];
  entry.node.reset();
  entry.node.is_final = is_final;
  entry.last.reset();
  return entry;
}

void UnfinishedNodes::set_root_output(uint64_t output) {
  stack_[0].node.is_final = true;
  stack_[0].node.final_output = output;
}

std::pair<size_t, uint64_t> UnfinishedNodes::find_common_prefix_and_set_output(std::span<const uint8_t> key,
                                                                               uint64_t output) {
  size_t i = 0;
  while (i < key.size() && i < len_) {
    std::optional<LastTransition>& last = stack_[i].last;
    if (!last || last->inp != key[i]) break;
    // If the path holds 5 and the key brings 3, the transition keeps 3, 2 moves into the next
    // entry and nothing is left for the key. If the key brings 7, the transition keeps 5 and 2
    // goes on.
    const uint64_t common = std::min(last->out, output);
    const uint64_t add = last->out - common;
    last->out = common;
    if (add > 0) add_output_prefix(stack_[i + 1], add);
    output -= common;
    ++i;
  }
  return {i, output};
}

void UnfinishedNodes::add_suffix(std::span<const uint8_t> suffix, uint64_t output) {
  BuilderNodeUnfinished& top = stack_[len_ - 1];
  check(!top.last.has_value(), "assertion failed: self.stack[last].last.is_none()");
  // Set before the loop, because `push_empty` may reallocate the stack and leave `top` dangling.
  top.last = LastTransition{suffix[0], output};
  for (size_t i = 1; i < suffix.size(); ++i) push_empty(false).last = LastTransition{suffix[i], 0};
  push_empty(true);
}

const BuilderNode& UnfinishedNodes::pop_empty() {
  // Only the height drops; the entry stays in `stack_`, which keeps the returned reference valid.
  BuilderNodeUnfinished& entry = stack_[--len_];
  check(!entry.last.has_value(), "assertion failed: unfinished.last.is_none()");
  return entry.node;
}

const BuilderNode& UnfinishedNodes::pop_freeze(CompiledAddr addr) {
  BuilderNodeUnfinished& entry = stack_[--len_];
  freeze_last(entry, addr);
  return entry.node;
}

void UnfinishedNodes::top_last_freeze(CompiledAddr addr) { freeze_last(stack_[len_ - 1], addr); }

const BuilderNode& UnfinishedNodes::root() const {
  check(len_ == 1, "assertion failed: self.stack.len() == 1");
  check(!stack_[0].last.has_value(), "assertion failed: root.last.is_none()");
  return stack_[0].node;
}

}  // namespace korvane::fst
