/*
 * Walks the transducer depth first with an explicit stack to produce the keys between two bounds.
 * The stream builder positions the stack at the lower bound once; each advance then follows
 * transitions until it meets a final node, testing the upper bound at every step. A frame keeps
 * its next transition and the output summed down to its node, so backing up recomputes nothing.
 * Between calls the key is one byte shorter than the stack while frames remain. No transition
 * leads to the empty key, so it is held apart and delivered first.
 */
#include "index_engine/fst/fst_stream.h"

#include <algorithm>
#include <compare>

namespace korvane::fst {

bool Bound::exceeded_by(std::span<const uint8_t> candidate) const {
  if (kind == Kind::Unbounded) return false;
  const auto order =
      std::lexicographical_compare_three_way(candidate.begin(), candidate.end(), key.begin(), key.end());
  // With the bound "ab", the candidate "ab" passes only when included, while "aba" is beyond it
  // either way.
  return kind == Kind::Included ? order > 0 : order >= 0;
}

FstStreamBuilder& FstStreamBuilder::ge(std::span<const uint8_t> key) {
  min_ = Bound::included(key);
  return *this;
}

FstStreamBuilder& FstStreamBuilder::gt(std::span<const uint8_t> key) {
  min_ = Bound::excluded(key);
  return *this;
}

FstStreamBuilder& FstStreamBuilder::le(std::span<const uint8_t> key) {
  max_ = Bound::included(key);
  return *this;
}

FstStreamBuilder& FstStreamBuilder::lt(std::span<const uint8_t> key) {
  max_ = Bound::excluded(key);
  return *this;
}

FstResult<FstStream> FstStreamBuilder::into_stream() const {
  auto root = fst_.root();
  if (!root) return std::unexpected(root.error());
  FstStream stream(fst_, max_);
  const bool min_admits_empty =
      min_.kind == Bound::Kind::Unbounded || (min_.kind == Bound::Kind::Included && min_.key.empty());
  // Only an excluded empty key as upper bound rules out the empty key, since nothing sorts before
  // it.
  const bool max_admits_empty = !(max_.kind == Bound::Kind::Excluded && max_.key.empty());
  if (root->is_final() && min_admits_empty && max_admits_empty) stream.empty_key_output_ = root->final_output();
  if (auto positioned = stream.seek_min(*root, min_); !positioned) return std::unexpected(positioned.error());
  return stream;
}

FstStream::FstStream(Fst fst, Bound max) : fst_(std::move(fst)), max_(std::move(max)) { key_.reserve(128); }

std::optional<uint32_t> FstStream::first_transition(const Node& node) {
  if (node.is_empty()) return std::nullopt;
  return 0;
}

FstResult<void> FstStream::seek_min(const Node& root, const Bound& min) {
  // An excluded empty key also starts at the root, because the caller has already decided whether
  // the empty key is delivered.
  if (min.kind == Bound::Kind::Unbounded || min.key.empty()) {
    stack_.push_back({root, first_transition(root), 0});
    return {};
  }
  Node node = root;
  uint64_t out = 0;
  uint32_t followed = 0;
  for (const uint8_t b : min.key) {
    const auto found = node.find_input(b);
    if (!found) return std::unexpected(found.error());
    const std::optional<uint32_t> i = *found;
    if (!i) {
      // Every key from here on is above the bound. The transition just
      // below them must not be `b` itself, which a damaged index can hide.
      const std::optional<uint32_t> above = node.first_input_above(b);
      const uint32_t below = above ? *above : node.ntrans();
      if (below > 0 && node.input(below - 1) == b) return std::unexpected(FstError::format());
      stack_.push_back({node, above, out});
      return {};
    }
    key_.push_back(b);
    // The frame resumes after the followed transition, so the larger siblings come once the deeper
    // keys are used up.
    stack_.push_back({node, *i + 1 < node.ntrans() ? std::optional<uint32_t>(*i + 1) : std::nullopt, out});
    const Transition t = node.transition(*i);
    out += t.out;
    auto next = fst_.node(t.addr);
    if (!next) return std::unexpected(next.error());
    node = *next;
    followed = *i;
  }
  // For the bound "ab", the included case goes back to key "a" with "b" as its next transition;
  // the excluded case keeps "ab" and starts at its children.
  if (min.kind == Bound::Kind::Included) {
    // Follow the last byte again, so that the bound itself is visited.
    stack_.back().next = followed;
    key_.pop_back();
  } else {
    // Only keys that extend the bound remain.
    stack_.push_back({node, first_transition(node), out});
  }
  return {};
}

FstResult<bool> FstStream::advance() {
  if (empty_key_output_) {
    output_ = *empty_key_output_;
    empty_key_output_.reset();
    key_.clear();
    return true;
  }
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (!frame.next) {
      stack_.pop_back();
      // Only the root's frame has no byte of the key.
      if (!key_.empty()) key_.pop_back();
      continue;
    }
    const uint32_t i = *frame.next;
    const Transition t = frame.node.transition(i);
    // Inputs strictly increase within a node; anything else would give keys
    // out of order.
    if (i > 0 && frame.node.input(i - 1) >= t.inp) {
      stack_.clear();
      return std::unexpected(FstError::format());
    }
    frame.next = i + 1 < frame.node.ntrans() ? std::optional<uint32_t>(i + 1) : std::nullopt;
    // Computed before the push below, which may reallocate the stack and leave the frame reference
    // dangling.
    const uint64_t out = frame.out + t.out;
    key_.push_back(t.inp);
    Frame& child = stack_.emplace_back();
    if (!fst_.load_node(t.addr, child.node)) {
      stack_.clear();
      return std::unexpected(FstError::format());
    }
    child.next = first_transition(child.node);
    child.out = out;
    // The walk visits keys and prefixes in increasing order, so the first one beyond the bound
    // ends everything; the cleared stack keeps later calls at the end.
    if (max_.exceeded_by(key_)) {
      stack_.clear();
      return false;
    }
    if (child.node.is_final()) {
      output_ = out + child.node.final_output();
      return true;
    }
  }
  return false;
}

}  // namespace korvane::fst
