/*
 * Documents gather, each behind its length, in current_block_; once that passes block_size_, the
 * block is compressed, appended to output_ and entered in the skip index with its document and
 * byte ranges. stack() instead copies another store's compressed blocks and enters their
 * checkpoints shifted. Both paths keep doc_, first_doc_in_block_ and the output's byte count in
 * step, so that checkpoints join without gaps. close() writes the pending block, then the skip
 * index, then the footer that locates it.
 */
#include "index_engine/store/store_writer.h"

#include <limits>
#include <string>
#include <vector>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/store/doc_store_footer.h"
#include "index_engine/store/store_reader.h"

namespace korvane {
namespace {

DataCorruption damaged_source(const std::string& what) {
  return DataCorruption::comment_only("the doc store to stack has a damaged skip index: " + what);
}

// The layer-0 checkpoints of `other`, checked to tile its documents from 0
// and its `blocks_len` bytes of blocks from the first byte to the last
// without gaps, so that inserting them behind `doc_shift` documents keeps
// the skip index whole. A layer that stops decoding early leaves blocks
// uncovered and is refused too.
Result<std::vector<Checkpoint>> stackable_checkpoints(const StoreReader& other, uint64_t blocks_len,
                                                      uint32_t doc_shift) {
  std::vector<Checkpoint> checkpoints;
  // The all-zero predecessor puts the first checkpoint through the same test as the others. For a
  // store without blocks it stays in place, so the coverage check below passes only when
  // blocks_len is 0.
  Checkpoint previous{0, 0, 0, 0};
  LayerCursor cursor = other.block_checkpoints();
  while (auto checkpoint = cursor.next()) {
    if (!checkpoint->follows(previous)) {
      return std::unexpected(damaged_source("block " + checkpoint->debug() + " does not follow " + previous.debug()));
    }
    if (checkpoint->doc_end == checkpoint->doc_start) {
      return std::unexpected(damaged_source("block " + checkpoint->debug() + " holds no document"));
    }
    checkpoints.push_back(*checkpoint);
    previous = *checkpoint;
  }
  if (previous.byte_end != blocks_len) {
    return std::unexpected(damaged_source("its blocks cover " + std::to_string(previous.byte_end) + " of the " +
                                          std::to_string(blocks_len) + " bytes of blocks"));
  }
  // Subtracting from the maximum avoids a sum that could wrap. With doc_shift 4294967290 the room
  // left is 5, so a store of 5 documents passes and one of 6 is refused.
  if (previous.doc_end > std::numeric_limits<uint32_t>::max() - doc_shift) {
    return std::unexpected(damaged_source("its " + std::to_string(previous.doc_end) + " documents do not fit behind " +
                                          std::to_string(doc_shift) + " others"));
  }
  return checkpoints;
}

}  // namespace

IoResult<StoreWriter> StoreWriter::create(std::unique_ptr<FinishableWriter> output, Compressor compressor,
                                          size_t block_size) {
  if (auto usable = check_compressor_has_codec(compressor); !usable) return std::unexpected(usable.error());
  return StoreWriter(std::move(output), compressor, block_size);
}

IoResult<void> StoreWriter::store(const Document& document) {
  intermediate_buffer_.clear();
  // Serialising into the scratch buffer first means a failure returns before current_block_ or
  // doc_ has changed.
  if (auto serialized = document.serialize(intermediate_buffer_); !serialized) return serialized;
  return store_bytes(intermediate_buffer_);
}

IoResult<void> StoreWriter::store_stored(const Document& document, const Schema& schema) {
  intermediate_buffer_.clear();
  if (auto serialized = document.serialize_stored(schema, intermediate_buffer_); !serialized) return serialized;
  return store_bytes(intermediate_buffer_);
}

IoResult<void> StoreWriter::store_bytes(std::span<const uint8_t> document) {
  write_vint_u64(document.size(), current_block_);
  // The bytes are copied before any flush because store() and store_stored() pass a view of
  // intermediate_buffer_, which the flush hands to the compressor for its output.
  current_block_.insert(current_block_.end(), document.begin(), document.end());
  ++doc_;
  // The length prefix counts towards the limit. With a limit of 16384 and 16000 bytes pending, a
  // 300-byte document and its 2-byte length make 16302 and the block stays open; a second one
  // makes 16604 and the block is written.
  if (current_block_.size() > block_size_) return write_and_compress_block();
  return {};
}

IoResult<void> StoreWriter::write_and_compress_block() {
  check(doc_ > 0, "assertion failed: self.doc > 0");
  if (auto compressed = compress_block(compressor_, current_block_, intermediate_buffer_); !compressed) {
    return compressed;
  }
  // The byte counts before and after the write bound the compressed block. If 1000 bytes were
  // already out and the block takes 400, its checkpoint covers bytes [1000, 1400).
  const uint64_t start = output_.written_bytes();
  if (auto written = output_.write_all(intermediate_buffer_); !written) return written;
  skip_index_builder_.insert({first_doc_in_block_, doc_, start, output_.written_bytes()});
  first_doc_in_block_ = doc_;
  current_block_.clear();
  return {};
}

Result<void> StoreWriter::stack(const StoreReader& other) {
  // The blocks are copied still compressed and the footer names one compressor for the whole
  // store, so both stores must agree.
  if (other.compressor() != compressor_) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "cannot stack a doc store compressed with " +
                                       std::string(compressor_name(other.compressor())) + " onto one compressed with " +
                                       std::string(compressor_name(compressor_))));
  }
  auto blocks = other.block_data();
  if (!blocks) return std::unexpected(blocks.error());
  // Flushing leaves doc_ unchanged, so the shift tested here is the one applied below, and the
  // test can run before the pending block is written.
  auto checkpoints = stackable_checkpoints(other, blocks->len(), doc_);
  if (!checkpoints) return std::unexpected(checkpoints.error());
  if (!current_block_.empty()) {
    if (auto flushed = write_and_compress_block(); !flushed) return std::unexpected(flushed.error());
  }
  const uint32_t doc_shift = doc_;
  // Must be read after the flush and before the copy, so that it is the offset of the first copied
  // byte. With 10 documents and 5000 bytes already here, a checkpoint for documents [0, 4) and
  // bytes [0, 900) becomes [10, 14) and [5000, 5900).
  const uint64_t byte_shift = output_.written_bytes();
  if (auto written = output_.write_all(blocks->as_slice()); !written) return std::unexpected(written.error());
  for (const Checkpoint& checkpoint : *checkpoints) {
    skip_index_builder_.insert({checkpoint.doc_start + doc_shift, checkpoint.doc_end + doc_shift,
                                checkpoint.byte_start + byte_shift, checkpoint.byte_end + byte_shift});
  }
  // An empty store has no last checkpoint to read, and doc_ then stays as it is.
  if (!checkpoints->empty()) doc_ = checkpoints->back().doc_end + doc_shift;
  first_doc_in_block_ = doc_;
  return {};
}

IoResult<void> StoreWriter::close() && {
  // Moved out so that every buffer goes when this call returns.
  StoreWriter writer = std::move(*this);
  // A writer that never stored a document must skip this call, which would stop the process on its
  // doc_ check.
  if (!writer.current_block_.empty()) {
    if (auto flushed = writer.write_and_compress_block(); !flushed) return flushed;
  }
  // Taken once the last block is out and before the index is written, so it marks both the end of
  // the blocks and the start of the index.
  const uint64_t skip_index_offset = writer.output_.written_bytes();
  if (auto written = std::move(writer.skip_index_builder_).write(writer.output_); !written) return written;
  std::vector<uint8_t> footer;
  DocStoreFooter{skip_index_offset, writer.compressor_}.serialize(footer);
  if (auto written = writer.output_.write_all(footer); !written) return written;
  if (auto flushed = writer.output_.flush(); !flushed) return flushed;
  return writer.output_.finish();
}

}  // namespace korvane
