// Reading the skip index of a document store (its format: skip_index_builder.h).
// Opening decodes the checkpoints of layer 0 once, so that `SkipIndex::seek`
// is a binary search over them rather than a decoding descent through the
// layers on every stored document read; on an intact index both find the
// same checkpoint, the first whose documents reach past the target.
// `LayerCursor` walks the checkpoints of one layer; a checkpoint block that
// cannot be decoded ends the walk (and the decoded layer 0), so damage makes
// documents unfindable but never makes a reader read out of bounds. Both are
// immutable after opening and shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "index_engine/common/owned_bytes.h"
#include "index_engine/store/checkpoint.h"

namespace korvane {

class LayerCursor {
 public:
  // Walks the checkpoint blocks in `bytes` from their first byte.
  explicit LayerCursor(OwnedBytes bytes) : bytes_(std::move(bytes)) {}

  std::optional<Checkpoint> next();

 private:
  OwnedBytes bytes_;  // the blocks not yet decoded
  CheckpointBlock block_;
  size_t position_ = 0;  // in `block_`
};

class SkipIndex {
 public:
  // An index of no layer (the store has no documents).
  SkipIndex() = default;

  // Reads the layer list; a list that cannot be decoded or whose layers end
  // beyond the bytes fails with InvalidData.
  static IoResult<SkipIndex> open(OwnedBytes bytes);

  // The layer-0 checkpoint whose documents include `target`, none when no
  // checkpoint reaches it. Without layers the answer is the placeholder
  // {docs 0..1, bytes 0..0}, whose empty block fails to decompress.
  std::optional<Checkpoint> seek(uint32_t target) const;

  // The checkpoints of layer 0 in order (none without layers).
  LayerCursor checkpoints() const;

  size_t num_layers() const { return layers_.size(); }

 private:
  SkipIndex(std::vector<OwnedBytes> layers, std::vector<Checkpoint> blocks)
      : layers_(std::move(layers)), blocks_(std::move(blocks)) {}

  std::vector<OwnedBytes> layers_;  // top layer first
  std::vector<Checkpoint> blocks_;  // layer 0, as far as it decodes, in order
};

}  // namespace korvane
