/*
 * Gathers small writes and passes them on in order once the next one would not fit. Flushing,
 * finishing and giving up the inner writer all empty the buffer first; after the last two succeed
 * there is no inner writer left to write to.
 */
#include "index_engine/directory/buffered_file_writer.h"

namespace korvane {

BufferedFileWriter::BufferedFileWriter(std::unique_ptr<FinishableWriter> inner) : inner_(std::move(inner)) {
  buffer_.reserve(kCapacity);
}

BufferedFileWriter::~BufferedFileWriter() {
  // A moved-from, finished or handed-over writer has no inner writer and nothing to save.
  if (inner_ && !handing_over_) (void)write_out_buffer();
}

IoResult<void> BufferedFileWriter::write_out_buffer() {
  size_t written = 0;
  IoResult<void> result;
  while (written < buffer_.size()) {
    handing_over_ = true;
    auto taken = inner_->write(std::span(buffer_).subspan(written));
    handing_over_ = false;
    if (!taken) {
      if (taken.error().kind() == IoErrorKind::Interrupted) continue;
      result = std::unexpected(taken.error());
      break;
    }
    if (*taken == 0) {
      result = std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write the buffered data"));
      break;
    }
    written += *taken;
  }
  // Accepted bytes go even after an error: with 60 of 100 taken, the other 40 stay for a retry,
  // and nothing is written twice.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
  return result;
}

IoResult<size_t> BufferedFileWriter::write(std::span<const uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > kCapacity) {
    if (auto r = write_out_buffer(); !r) return std::unexpected(r.error());
  }
  // The buffer is empty here, so passing large input straight on keeps the order. The count
  // returned may be short.
  if (bytes.size() >= kCapacity) {
    handing_over_ = true;
    auto taken = inner_->write(bytes);
    handing_over_ = false;
    return taken;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return bytes.size();
}

IoResult<void> BufferedFileWriter::flush() {
  if (auto r = write_out_buffer(); !r) return r;
  return inner_->flush();
}

IoResult<void> BufferedFileWriter::finish() {
  if (auto r = flush(); !r) return r;
  auto finished = inner_->finish();
  inner_.reset();
  return finished;
}

IoResult<std::unique_ptr<FinishableWriter>> BufferedFileWriter::into_inner() && {
  if (auto r = write_out_buffer(); !r) return std::unexpected(r.error());
  return std::move(inner_);
}

}  // namespace korvane
