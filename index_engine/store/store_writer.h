// Writes a segment's document store: documents in id order, each as VInt
// length + its serialised bytes, gathered into blocks that are compressed
// as a whole once they exceed 16384 bytes (a document is never split, so a
// large one ends its block); a skip index of the blocks' checkpoints; and
// the 24-byte store footer. Closing finishes the file, so through a managed
// directory the common footer follows.
//
//   blocks (from offset 0) | skip index (at offset S) | S u64, compressor u8, 15 × 0
//
// A writer belongs to one thread and is closed exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "index_engine/common/byte_counting_writer.h"
#include "index_engine/schema/document.h"
#include "index_engine/store/compressor.h"
#include "index_engine/store/skip_index_builder.h"

namespace korvane {

class StoreReader;

class StoreWriter {
 public:
  // By default a block is written out once it holds more than this many
  // bytes.
  static constexpr size_t kBlockSize = 16384;

  // Fails at once for a compressor that has no codec here, so that no
  // segment is half written before the first block flush finds out.
  static IoResult<StoreWriter> create(std::unique_ptr<FinishableWriter> output, Compressor compressor,
                                      size_t block_size = kBlockSize);

  StoreWriter(StoreWriter&&) noexcept = default;
  StoreWriter& operator=(StoreWriter&&) = delete;

  // Appends the document's binary form as the next document. A document
  // that cannot be serialised is an error, and nothing is stored.
  IoResult<void> store(const Document& document);
  // Stores the document's values of the fields `schema` stores, as
  // `Document::retain_stored` would leave them, without changing it.
  IoResult<void> store_stored(const Document& document, const Schema& schema);
  // Appends one document's serialised bytes as the next document.
  IoResult<void> store_bytes(std::span<const uint8_t> document);

  // Compresses and writes the current block with its checkpoint. Requires
  // at least one stored document (a broken caller stops the process).
  IoResult<void> write_and_compress_block();

  // Appends every block of `other` unchanged, after writing out the current
  // block; the other store's documents follow this one's. Both stores must
  // use the same compressor (IoError InvalidInput otherwise), and the
  // other's checkpoints must tile its documents and blocks (DataCorruption
  // otherwise); on either refusal nothing is written.
  Result<void> stack(const StoreReader& other);

  // The bytes reserved by the document and block buffers.
  size_t mem_usage() const { return intermediate_buffer_.capacity() + current_block_.capacity(); }

  // The number of documents stored so far, which is the next document's id.
  uint32_t num_docs() const { return doc_; }

  // Writes the last block, the skip index and the store footer, then
  // finishes the output. The buffers are released whatever the outcome.
  IoResult<void> close() &&;

 private:
  StoreWriter(std::unique_ptr<FinishableWriter> output, Compressor compressor, size_t block_size)
      : compressor_(compressor), block_size_(block_size), output_(std::move(output)) {}

  Compressor compressor_;
  size_t block_size_;
  uint32_t doc_ = 0;
  uint32_t first_doc_in_block_ = 0;
  SkipIndexBuilder skip_index_builder_;
  ByteCountingWriter output_;
  std::vector<uint8_t> intermediate_buffer_;
  std::vector<uint8_t> current_block_;
};

}  // namespace korvane
