// Random access to the stored documents of one segment's document store.
// A document is found through the skip index, its block read and
// decompressed as far as that document (or taken from the 100-block cache,
// which keeps the decompressed prefix for the block's later documents), and
// its bytes cut out of the block without copying. `iter_raw` yields the raw bytes of the live
// documents in order, for merges that re-store them; `block_data` and
// `block_checkpoints` expose the compressed blocks for stacking whole stores.
//
// A reader is immutable apart from its cache; copies share the skip index
// and the cache, and any number of threads may read at once. Every length
// and offset read from the file is checked before use: damage gives an
// error, never a read out of bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "index_engine/common/bitset.h"
#include "index_engine/common/error.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/schema/document.h"
#include "index_engine/store/block_cache.h"
#include "index_engine/store/compressor.h"
#include "index_engine/store/skip_index.h"

namespace korvane {

class RawDocIter;

class StoreReader {
 public:
  static constexpr size_t kCacheBlocks = BlockCache::kDefaultCapacity;

  // Opens the body of a ".store" file (the common footer already removed).
  // `num_docs` is the segment's document count when the caller knows it: a
  // document below it that no checkpoint covers is then damage.
  static IoResult<StoreReader> open(const FileSlice& body, uint32_t num_docs = 0);

  // Document `doc`, decoded; fails like `get_document_bytes`, and with
  // IoError when the bytes are not a document.
  Result<Document> get(uint32_t doc) const;

  // The serialised bytes of document `doc` (without their length prefix),
  // sharing the block's memory. A document no checkpoint covers fails with
  // InvalidArgument "Failed to lookup Doc #<doc>." (a document the store
  // does not have), or with DataCorruption when it lies below the segment's
  // document count given at opening (a skip index damaged); block and
  // decoding failures with IoError.
  Result<OwnedBytes> get_document_bytes(uint32_t doc) const;

  // A whole decompressed block, from the cache when it is there.
  IoResult<OwnedBytes> read_block(const Checkpoint& checkpoint) const;
  // The block's bytes as stored (compressed), checked against the blocks part.
  IoResult<OwnedBytes> stored_block(const Checkpoint& checkpoint) const;

  // The serialised bytes of every document in id order, skipping those not
  // set in `alive` when it is given.
  RawDocIter iter_raw(std::optional<BitSetView> alive = std::nullopt) const;

  // One checkpoint per compressed block, in order.
  LayerCursor block_checkpoints() const { return skip_index_->checkpoints(); }
  // The compressed blocks part, byte for byte.
  IoResult<OwnedBytes> block_data() const { return data_.read_bytes(); }

  Compressor compressor() const { return compressor_; }
  const SkipIndex& skip_index() const { return *skip_index_; }

 private:
  StoreReader(FileSlice data, Compressor compressor, std::shared_ptr<const SkipIndex> skip_index, uint32_t num_docs)
      : data_(std::move(data)),
        compressor_(compressor),
        skip_index_(std::move(skip_index)),
        cache_(std::make_shared<BlockCache>(kCacheBlocks)),
        num_docs_(num_docs) {}

  FileSlice data_;  // the blocks part, [0, skip index offset)
  Compressor compressor_;
  std::shared_ptr<const SkipIndex> skip_index_;
  std::shared_ptr<BlockCache> cache_;
  uint32_t num_docs_;  // 0 when not known
};

// The live documents of a store in id order. Owns a copy of its reader.
class RawDocIter {
 public:
  RawDocIter(StoreReader reader, std::optional<BitSetView> alive);

  // The next live document's bytes, an error, or none at the end. An error
  // stands for one document; iteration may go on, but the caller should stop.
  std::optional<Result<OwnedBytes>> next();

 private:
  // Reads the block of `current_`, which must start at `doc_`.
  void load_block();
  Result<OwnedBytes> take_document();

  StoreReader reader_;
  std::optional<BitSetView> alive_;
  LayerCursor checkpoints_;
  std::optional<Checkpoint> current_;
  IoResult<OwnedBytes> block_;
  size_t position_ = 0;   // in `block_`
  uint32_t skipped_ = 0;  // deleted documents in front of `position_`
  uint32_t doc_ = 0;
  uint32_t num_docs_ = 0;
};

}  // namespace korvane
