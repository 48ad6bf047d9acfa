// A writer that counts the bytes it passes on. Writers of multi-part files
// read `written_bytes()` before and after a part to learn its offset and
// length; a second counter stacked on the first (borrowing it) counts bytes
// relative to the start of one part. Bytes of a failed write are not counted.
#pragma once

#include <cstdint>
#include <memory>

#include "index_engine/common/writer.h"

namespace korvane {

class ByteCountingWriter : public FinishableWriter {
 public:
  // Owns the writer and finishes it with `finish`.
  explicit ByteCountingWriter(std::unique_ptr<FinishableWriter> inner);
  // Borrows a writer that must outlive this counter; `finish` only flushes
  // it, since ending the file belongs to its owner.
  static ByteCountingWriter borrowing(Writer& inner);
  ByteCountingWriter(ByteCountingWriter&&) noexcept = default;

  IoResult<size_t> write(std::span<const uint8_t> bytes) override;
  IoResult<void> flush() override;
  IoResult<void> finish() override;

  uint64_t written_bytes() const { return written_bytes_; }

 private:
  explicit ByteCountingWriter(Writer* borrowed) : inner_(borrowed) {}

  std::unique_ptr<FinishableWriter> owned_;
  Writer* inner_;
  uint64_t written_bytes_ = 0;
};

}  // namespace korvane
