/*
 * Forwards writes, flushes and finishes to an owned or borrowed inner writer and adds up the bytes
 * it accepted.
 */
#include "index_engine/common/byte_counting_writer.h"

namespace korvane {

ByteCountingWriter::ByteCountingWriter(std::unique_ptr<FinishableWriter> inner)
    : owned_(std::move(inner)), inner_(owned_.get()) {}

ByteCountingWriter ByteCountingWriter::borrowing(Writer& inner) { return ByteCountingWriter(&inner); }

IoResult<size_t> ByteCountingWriter::write(std::span<const uint8_t> bytes) {
  auto taken = inner_->write(bytes);
  // Adds the count the inner writer reports, not bytes.size(), so a partial write is counted
  // exactly.
  if (taken) written_bytes_ += *taken;
  return taken;
}

IoResult<void> ByteCountingWriter::flush() { return inner_->flush(); }

IoResult<void> ByteCountingWriter::finish() {
  if (owned_) return owned_->finish();
  return inner_->flush();
}

}  // namespace korvane
