// The engine's byte sinks. `Writer` takes bytes and may take fewer than
// offered; `write_all` repeats until every byte is taken. `FinishableWriter`
// is a writer that ends a file: only a finished file is complete, and a
// finished writer is not used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "index_engine/common/error.h"

namespace korvane {

class Writer {
 public:
  virtual ~Writer() = default;

  // Takes some of `bytes` and says how many.
  virtual IoResult<size_t> write(std::span<const uint8_t> bytes) = 0;
  virtual IoResult<void> flush() = 0;

  // Repeats `write` until every byte is taken, retrying interrupted writes.
  // A write that takes no byte fails with WriteZero "failed to write whole
  // buffer".
  IoResult<void> write_all(std::span<const uint8_t> bytes);
  IoResult<void> write_all(std::string_view text);
  // Writes from the first non-empty piece only.
  IoResult<size_t> write_vectored(std::span<const std::span<const uint8_t>> pieces);
};

class FinishableWriter : public Writer {
 public:
  // Completes the file.
  virtual IoResult<void> finish() = 0;
};

}  // namespace korvane
