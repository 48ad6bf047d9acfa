// What a directory hands out to write a file: an 8192-byte buffer in front
// of a `FinishableWriter`. The file is complete only after `finish` (buffer
// out, inner flush, inner finish). Dropped without `finish`, the buffer is
// still written out (errors ignored) but the inner writer is not finished:
// the file lacks its ending (for a managed file, its footer) and its sync.
// Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "index_engine/common/writer.h"

namespace korvane {

class BufferedFileWriter final : public FinishableWriter {
 public:
  static constexpr size_t kCapacity = 8192;

  explicit BufferedFileWriter(std::unique_ptr<FinishableWriter> inner);
  BufferedFileWriter(BufferedFileWriter&&) noexcept = default;
  BufferedFileWriter& operator=(BufferedFileWriter&&) = delete;
  ~BufferedFileWriter() override;

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  // Writes the buffer out and flushes the inner writer.
  IoResult<void> flush() override;
  IoResult<void> finish() override;

  // Writes the buffer out and gives up the inner writer.
  IoResult<std::unique_ptr<FinishableWriter>> into_inner() &&;

  size_t buffered() const { return buffer_.size(); }

 private:
  IoResult<void> write_out_buffer();

  std::unique_ptr<FinishableWriter> inner_;
  std::vector<uint8_t> buffer_;
  // Set while bytes are handed to the inner writer; stays set when that is
  // cut short by an exception, so the destructor does not write again.
  bool handing_over_ = false;
};

}  // namespace korvane
