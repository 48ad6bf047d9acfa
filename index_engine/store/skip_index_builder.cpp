/*
 * Gathers checkpoints in one open block per layer and joins the finished layers into the skip
 * index. `insert` carries the pointer to a filled block upwards until a layer has room;
 * `serialize` closes the partial blocks from the bottom up, then writes the layers in reverse.
 */
#include "index_engine/store/skip_index_builder.h"

#include "index_engine/common/vint.h"

namespace korvane {

std::optional<Checkpoint> SkipIndexBuilder::Layer::push(const Checkpoint& checkpoint) {
  open_block.push(checkpoint);
  if (open_block.len() < CheckpointBlock::kFullLength) return std::nullopt;
  return flush_block();
}

std::optional<Checkpoint> SkipIndexBuilder::Layer::flush_block() {
  if (open_block.is_empty()) return std::nullopt;
  // Offsets count within this layer's own bytes, so they hold wherever the layer lands in the
  // output.
  const uint64_t start = bytes.size();
  open_block.serialize(bytes);
  const Checkpoint up{open_block.front().doc_start, open_block.back().doc_end, start, bytes.size()};
  open_block.clear();
  return up;
}

void SkipIndexBuilder::insert(const Checkpoint& checkpoint) {
  std::optional<Checkpoint> pending = checkpoint;
  // The 8th insert puts a first checkpoint into layer 1, the 64th one into layer 2.
  for (size_t level = 0; pending; ++level) {
    if (level == layers_.size()) layers_.emplace_back();
    pending = layers_[level].push(*pending);
  }
}

std::vector<uint8_t> SkipIndexBuilder::serialize() && {
  std::optional<Checkpoint> pending;
  for (Layer& layer : layers_) {
    // `push` leaves at most 7 checkpoints open, so this one still fits.
    if (pending) layer.open_block.push(*pending);
    pending = layer.flush_block();
  }
  // What is still pending points at the top layer's single block: dropped.
  std::vector<uint8_t> out;
  write_vint_u64(layers_.size(), out);
  uint64_t end = 0;
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    // A top layer of 20 bytes above a layer 0 of 100 writes 20, then 120.
    end += layer->bytes.size();
    write_vint_u64(end, out);
  }
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    out.insert(out.end(), layer->bytes.begin(), layer->bytes.end());
  }
  layers_.clear();
  return out;
}

IoResult<void> SkipIndexBuilder::write(Writer& output) && {
  const std::vector<uint8_t> bytes = std::move(*this).serialize();
  return output.write_all(bytes);
}

}  // namespace korvane
