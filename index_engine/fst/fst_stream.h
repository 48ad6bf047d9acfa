// Streams the keys of a transducer between two bounds, in increasing byte
// order, with their outputs. The stream walks the nodes depth first, holding
// one frame per byte of the current key, so its memory grows with the depth
// of the key only. Single use, forward only: once it reports the end (or
// an error) it stays ended.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/fst/fst.h"

namespace korvane::fst {

struct Bound {
  enum class Kind : uint8_t { Unbounded, Included, Excluded };
  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;

  static Bound included(std::span<const uint8_t> key) { return {Kind::Included, {key.begin(), key.end()}}; }
  static Bound excluded(std::span<const uint8_t> key) { return {Kind::Excluded, {key.begin(), key.end()}}; }

  // Whether `key` lies beyond this bound taken as an upper bound.
  bool exceeded_by(std::span<const uint8_t> key) const;
};

class FstStream {
 public:
  // Moves to the next key: true when there is one, false at the end.
  // Damaged node bytes fail with `Format`.
  FstResult<bool> advance();
  // The current key, valid until the next call.
  std::span<const uint8_t> key() const { return key_; }
  uint64_t output() const { return output_; }

 private:
  friend class FstStreamBuilder;

  struct Frame {
    Node node;
    std::optional<uint32_t> next;  // the next transition to follow
    uint64_t out = 0;              // output accumulated on the path to the node
  };

  FstStream(Fst fst, Bound max);
  // Positions the stream before the first key that satisfies `min`.
  FstResult<void> seek_min(const Node& root, const Bound& min);
  static std::optional<uint32_t> first_transition(const Node& node);

  Fst fst_;
  std::vector<uint8_t> key_;
  std::optional<uint64_t> empty_key_output_;
  std::vector<Frame> stack_;
  Bound max_;
  uint64_t output_ = 0;
};

class FstStreamBuilder {
 public:
  explicit FstStreamBuilder(Fst fst) : fst_(std::move(fst)) {}

  // Each call replaces the earlier bound of the same side.
  FstStreamBuilder& ge(std::span<const uint8_t> key);
  FstStreamBuilder& gt(std::span<const uint8_t> key);
  FstStreamBuilder& le(std::span<const uint8_t> key);
  FstStreamBuilder& lt(std::span<const uint8_t> key);

  // Damaged node bytes on the way to the lower bound fail with `Format`.
  FstResult<FstStream> into_stream() const;

 private:
  Fst fst_;
  Bound min_;
  Bound max_;
};

}  // namespace korvane::fst
