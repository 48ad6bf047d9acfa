// Builds the skip index of a document store while its blocks are written.
// Layer 0 receives one checkpoint per compressed block; every 8 checkpoints
// of a layer are serialised as one checkpoint block, which itself becomes a
// checkpoint of the layer above. Written out, the index is:
//
//   VInt L, then L VInts: the cumulative end of each layer's bytes (counted
//   from the first byte after this list), then the layers' bytes, the top
//   (coarsest) layer first and layer 0 last.
//
// The top layer always ends up as a single checkpoint block, so a reader
// descends from one block through at most 8 checkpoints per layer. A store
// without blocks gives the single byte of VInt 0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "index_engine/common/writer.h"
#include "index_engine/store/checkpoint.h"

namespace korvane {

class SkipIndexBuilder {
 public:
  // Adds the next checkpoint of layer 0. It must follow the one before it in
  // the layer's open block (a broken caller stops the process).
  void insert(const Checkpoint& checkpoint);

  // The skip index's bytes, closing every open block.
  std::vector<uint8_t> serialize() &&;
  // `serialize`, written to `output`.
  IoResult<void> write(Writer& output) &&;

  size_t num_layers() const { return layers_.size(); }

 private:
  struct Layer {
    std::vector<uint8_t> bytes;
    CheckpointBlock open_block;

    // Appends the checkpoint; when it fills the open block, serialises the
    // block and returns the checkpoint that points at it for the layer above.
    std::optional<Checkpoint> push(const Checkpoint& checkpoint);
    // Serialises the open block if it holds anything, returning its pointer.
    std::optional<Checkpoint> flush_block();
  };

  std::vector<Layer> layers_;
};

}  // namespace korvane
