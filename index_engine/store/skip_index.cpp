/*
 * Turns serialised layers back into checkpoints and answers lookups from layer 0 alone. Opening
 * cuts the bytes into one slice per layer, then runs a `LayerCursor` over the last slice to fill
 * the array that `seek` searches. `checkpoints` starts a new cursor over the same slice, so each
 * walk has its own position.
 */
#include "index_engine/store/skip_index.h"

#include <algorithm>
#include <string>

#include "index_engine/common/vint.h"

namespace korvane {

std::optional<Checkpoint> LayerCursor::next() {
  if (position_ == block_.len()) {
    if (bytes_.is_empty()) return std::nullopt;
    ByteCursor cursor = bytes_.as_slice();
    if (!block_.deserialize(cursor)) {
      bytes_ = OwnedBytes::empty();
      position_ = 0;
      return std::nullopt;
    }
    // Drops what the block used: with 100 bytes before and 60 left in the cursor, 40 go.
    bytes_.advance(bytes_.len() - cursor.size());
    position_ = 0;
  }
  return block_[position_++];
}

IoResult<SkipIndex> SkipIndex::open(OwnedBytes bytes) {
  const auto corrupt = [](const std::string& what) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "doc store skip index is corrupted: " + what));
  };
  ByteCursor cursor = bytes.as_slice();
  auto num_layers = read_vint_u64(cursor);
  if (!num_layers) return corrupt("the layer count cannot be read");
  // Each layer end takes at least one byte, which bounds the count first.
  if (*num_layers > cursor.size()) return corrupt("the layer list is cut off");
  std::vector<uint64_t> ends;
  ends.reserve(static_cast<size_t>(*num_layers));
  for (uint64_t i = 0; i < *num_layers; ++i) {
    auto end = read_vint_u64(cursor);
    if (!end) return corrupt("the layer list is cut off");
    ends.push_back(*end);
  }
  // Layer ends count from here, so ends 10 and 50 give the slices [0, 10) and [10, 50).
  const OwnedBytes data = bytes.slice(bytes.len() - cursor.size(), bytes.len());
  std::vector<OwnedBytes> layers;
  layers.reserve(ends.size());
  uint64_t start = 0;
  for (const uint64_t end : ends) {
    if (end < start || end > data.len()) return corrupt("a layer ends beyond the skip index");
    layers.push_back(data.slice(static_cast<size_t>(start), static_cast<size_t>(end)));
    start = end;
  }
  std::vector<Checkpoint> blocks;
  if (!layers.empty()) {
    LayerCursor cursor(layers.back());
    // Documents past a checkpoint that goes backwards cannot be sought.
    while (auto checkpoint = cursor.next()) {
      // The binary search in `seek` needs `doc_end` in ascending order.
      if (!blocks.empty() && checkpoint->doc_end < blocks.back().doc_end) break;
      blocks.push_back(*checkpoint);
    }
  }
  return SkipIndex(std::move(layers), std::move(blocks));
}

std::optional<Checkpoint> SkipIndex::seek(uint32_t target) const {
  if (layers_.empty()) return Checkpoint{0, 1, 0, 0};
  // `doc_end` is exclusive: with blocks ending at 10 and 20, doc 9 finds the first, doc 10 the
  // second and doc 20 none. `doc_start` is not compared here; `get_document_bytes` does that.
  const auto found = std::upper_bound(blocks_.begin(), blocks_.end(), target,
                                      [](uint32_t doc, const Checkpoint& block) { return doc < block.doc_end; });
  if (found == blocks_.end()) return std::nullopt;
  return *found;
}

LayerCursor SkipIndex::checkpoints() const {
  return LayerCursor(layers_.empty() ? OwnedBytes::empty() : layers_.back());
}

}  // namespace korvane
