#include "index_engine/store/store_writer.h"

#include <string>

#include "index_engine/common/fatal.h"
#include "index_engine/common/vint.h"
#include "index_engine/store/doc_store_footer.h"
#include "index_engine/store/store_reader.h"

namespace korvane {

IoResult<StoreWriter> StoreWriter::create(std::unique_ptr<FinishableWriter> output, Compressor compressor) {
  if (auto usable = check_compressor_has_codec(compressor); !usable) return std::unexpected(usable.error());
  return StoreWriter(std::move(output), compressor);
}

IoResult<void> StoreWriter::store(const Document& document) {
  intermediate_buffer_.clear();
  if (auto serialized = document.serialize(intermediate_buffer_); !serialized) return serialized;
  return store_bytes(intermediate_buffer_);
}

IoResult<void> StoreWriter::store_bytes(std::span<const uint8_t> document) {
  write_vint_u64(document.size(), current_block_);
  current_block_.insert(current_block_.end(), document.begin(), document.end());
  ++doc_;
  if (current_block_.size() > kBlockSize) return write_and_compress_block();
  return {};
}

IoResult<void> StoreWriter::write_and_compress_block() {
  check(doc_ > 0, "assertion failed: self.doc > 0");
  if (auto compressed = compress_block(compressor_, current_block_, intermediate_buffer_); !compressed) {
    return compressed;
  }
  const uint64_t start = output_.written_bytes();
  if (auto written = output_.write_all(intermediate_buffer_); !written) return written;
  skip_index_builder_.insert({first_doc_in_block_, doc_, start, output_.written_bytes()});
  first_doc_in_block_ = doc_;
  current_block_.clear();
  return {};
}

IoResult<void> StoreWriter::stack(const StoreReader& other) {
  if (other.compressor() != compressor_) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "cannot stack a doc store compressed with " +
                                       std::string(compressor_name(other.compressor())) + " onto one compressed with " +
                                       std::string(compressor_name(compressor_))));
  }
  if (!current_block_.empty()) {
    if (auto flushed = write_and_compress_block(); !flushed) return flushed;
  }
  const uint32_t doc_shift = doc_;
  const uint64_t byte_shift = output_.written_bytes();
  auto blocks = other.block_data();
  if (!blocks) return std::unexpected(blocks.error());
  if (auto written = output_.write_all(blocks->as_slice()); !written) return written;
  LayerCursor checkpoints = other.block_checkpoints();
  while (auto checkpoint = checkpoints.next()) {
    skip_index_builder_.insert({checkpoint->doc_start + doc_shift, checkpoint->doc_end + doc_shift,
                                checkpoint->byte_start + byte_shift, checkpoint->byte_end + byte_shift});
    doc_ = checkpoint->doc_end + doc_shift;
    first_doc_in_block_ = doc_;
  }
  return {};
}

IoResult<void> StoreWriter::close() && {
  // Moved out so that every buffer goes when this call returns.
  StoreWriter writer = std::move(*this);
  if (!writer.current_block_.empty()) {
    if (auto flushed = writer.write_and_compress_block(); !flushed) return flushed;
  }
  const uint64_t skip_index_offset = writer.output_.written_bytes();
  if (auto written = std::move(writer.skip_index_builder_).write(writer.output_); !written) return written;
  std::vector<uint8_t> footer;
  DocStoreFooter{skip_index_offset, writer.compressor_}.serialize(footer);
  if (auto written = writer.output_.write_all(footer); !written) return written;
  if (auto flushed = writer.output_.flush(); !flushed) return flushed;
  return writer.output_.finish();
}

}  // namespace korvane
